#include "tools/zelqmidi/listen/aubio/pitch_tracker.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "tools/zelqmidi/listen/aubio/aubio_messages.h"
#include "tools/zelqmidi/listen/held_pitches.h"
#include "tools/zelqmidi/listen/period_checks.h"
#include "tools/zelqmidi/listen/period_mismatch.h"
#include "tools/zelqmidi/listen/pitch_units.h"

namespace {

// A reading is doubted, and the window heard again without a held tone, when
// it is less confident than this...
constexpr double kSureConfidence = 0.94;
// ...or lies this far or further from the note held (a common subharmonic of
// two notes sounding together reads as steadily as a tone). A note heard
// without the held tone lies nearer than this to it, or it is an overtone of
// a note still ringing.
constexpr double kSubharmonicCents = 1150.0;
// A reading this confident is on its note's octave: the detector takes a
// strong second harmonic for the note with less (0.85 to 0.97).
constexpr double kOctaveSureConfidence = 0.98;
// With the held tone taken out of a reading an octave over it, what remains
// may read as an undertone of that reading: its frequency over 3 to 8, to
// within this (cents). Kept from that undertone, a clarinet's octave leaps
// in a room on probe melodies rose from F .800 to .897 (FluidR3) and the
// octave errors there fell from 12 to 9; on the dev melodies FluidR3's
// violin in a room rose from .969 to .971, MuseScore's clarinet dry from
// .991 to .994 and its violin in a room from .940 to .942, nothing fell.
constexpr int kLeastUndertoneDivisor = 3;
constexpr int kMostUndertoneDivisor = 8;
constexpr double kUndertoneCents = 35.0;
// A reading of the window without a tone counts from this confidence on.
constexpr double kSecondConfidence = 0.8;
// The buffer of samples holds this many histories before it is moved back.
constexpr std::size_t kKeptHistories = 8;
// The note before the current one is taken out for this long (steps) after
// the current one is held; its release may last longer, but later the
// current note reads clearly enough alone.
constexpr long kReleaseSteps = 20;
// The window without a tone is far quieter than the step itself.
constexpr smpl_t kSecondSilenceDb = -90;
// The window is compared with itself a period of the held note earlier at
// periods this share either side of that note's: a violin's vibrato moves
// its period 1 to 3 % off the held pitch.
constexpr double kMismatchReachShare = 0.03;

// The rates libaubio's C-weighting filter is made for.
constexpr unsigned kWeightingRatesHz[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 192000};

}  // namespace

bool MethodReportsConfidence(const std::string& method) {
  // Measured with Debian's libaubio 0.4.9: only these two give a confidence
  // that separates a tone (above 0.99) from noise (about 0.1); "yinfft" gives
  // 0 or less, "specacf" a constant, the others 0.
  return method == "yin" || method == "yinfast";
}

struct PitchTracker::Impl {
  aubio_pitch_t* detector = nullptr;
  fvec_t* input = nullptr;
  fvec_t* output = nullptr;
  std::size_t stepSamples = 0;
  unsigned rateHz = 0;
  double silenceDb = 0.0;
  // The second looks, for the detectors whose confidence says when to doubt.
  bool checked = false;
  // The latest samples: the window and the longest period before it, at the
  // end of a longer buffer that is moved back only when full.
  std::vector<float> samples;
  std::size_t historySamples = 0;
  std::size_t end = 0;  // samples[end - historySamples, end) is the history
  std::size_t windowSamples = 0;
  // Detectors that read a whole window at a time, by its size: the second
  // look needs a window of only three periods of the held tone.
  struct Second {
    aubio_pitch_t* detector = nullptr;
    fvec_t* samples = nullptr;
  };
  std::vector<Second> seconds;  // [n]: a window of 2^n samples, made when first needed
  HeldPitches held;

  ~Impl() {
    if (detector != nullptr) del_aubio_pitch(detector);
    if (input != nullptr) del_fvec(input);
    if (output != nullptr) del_fvec(output);
    for (Second& second : seconds) {
      if (second.detector != nullptr) del_aubio_pitch(second.detector);
      if (second.samples != nullptr) del_fvec(second.samples);
    }
  }

  const float* History() const { return samples.data() + end - historySamples; }
  const float* Window() const { return samples.data() + end - windowSamples; }
  void Keep(const float* step);
  std::vector<float> scratch;  // for the octave check
  double Checked(const float* window, std::size_t size, double frequencyHz, const OctaveCheck& check);
  Second* SecondFor(double periodSamples);
  // The reading of the window with the tone of `cents` taken out.
  std::pair<double, double> Without(double cents);
  void SecondLook(StepReading& reading);
  // What sounds under the note held, that note taken out of the window: a
  // new note's slow attack (a choir's) while the detector still reads the
  // held note, louder in its release.
  void HearUnder(StepReading& reading);
};

double PitchTracker::Impl::Checked(const float* window, std::size_t size, double frequencyHz,
                                   const OctaveCheck& check) {
  if (!(frequencyHz > 0.0)) return frequencyHz;
  return rateHz / OctaveCheckedPeriod(window, size, rateHz / frequencyHz, check, scratch);
}

PitchTracker::Impl::Second* PitchTracker::Impl::SecondFor(double periodSamples) {
  // Three periods of the held tone or more: a note up to a fifth below it
  // still repeats twice in the window; a longer one mixes in more of the
  // note before it.
  std::size_t power = 6;
  while ((std::size_t{1} << power) < 3.0 * periodSamples && (std::size_t{1} << (power + 1)) <= windowSamples) ++power;
  if (seconds.size() <= power) seconds.resize(power + 1);
  Second& second = seconds[power];
  if (second.detector == nullptr) {
    const auto size = static_cast<uint_t>(std::size_t{1} << power);
    second.detector = new_aubio_pitch("yinfast", size, size, rateHz);
    if (second.detector == nullptr) return nullptr;
    second.samples = new_fvec(size);
    aubio_pitch_set_unit(second.detector, "Hz");
    aubio_pitch_set_silence(second.detector, kSecondSilenceDb);
  }
  return second.samples != nullptr ? &second : nullptr;
}

void PitchTracker::Impl::Keep(const float* step) {
  if (end + stepSamples > samples.size()) {
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(end - historySamples),
              samples.begin() + static_cast<std::ptrdiff_t>(end), samples.begin());
    end = historySamples;
  }
  std::copy(step, step + stepSamples, samples.begin() + static_cast<std::ptrdiff_t>(end));
  end += stepSamples;
}

std::pair<double, double> PitchTracker::Impl::Without(double cents) {
  const double periodSamples = rateHz / HzOfCents(cents);
  if (!(periodSamples + 1.0 + static_cast<double>(windowSamples) <= static_cast<double>(historySamples))) {
    return {0.0, 0.0};
  }
  Second* second = SecondFor(periodSamples);
  if (second == nullptr) return {0.0, 0.0};
  CancelPeriod(History(), historySamples, periodSamples, second->samples->data, second->samples->length);
  aubio_pitch_do(second->detector, second->samples, output);
  const double frequencyHz = Checked(second->samples->data, second->samples->length, output->data[0],
                                     kCancelledOctaveCheck);
  return {frequencyHz, aubio_pitch_get_confidence(second->detector)};
}

void PitchTracker::Impl::SecondLook(StepReading& reading) {
  const std::optional<double> current = held.current();
  if (!current || !(reading.levelDb >= silenceDb)) return;
  const bool pitched = reading.frequencyHz > 0.0;
  if (pitched && reading.confidence >= kSureConfidence &&
      std::fabs(CentsOfHz(reading.frequencyHz) - *current) < kSubharmonicCents) {
    return;
  }
  auto otherNote = [](double a, double b) { return std::fabs(a - b) > kOtherNoteCents; };
  // A reading an octave over the held note, with the held tone taken out,
  // loses every harmonic along with it: what remains may read as an
  // undertone of it (a clarinet's C6 struck over its C5's tail in a room,
  // read as F4, a third of its frequency), which is no note.
  const double readCents = pitched ? CentsOfHz(reading.frequencyHz) : 0.0;
  const bool octaveAbove = pitched && reading.confidence >= kSecondConfidence &&
                           !otherNote(readCents, *current + kOctaveCents);
  auto undertoneOfReading = [&](double cents) {
    for (int divisor = kLeastUndertoneDivisor; divisor <= kMostUndertoneDivisor; ++divisor) {
      if (std::fabs(readCents - cents - kOctaveCents * std::log2(static_cast<double>(divisor))) <= kUndertoneCents) {
        return true;
      }
    }
    return false;
  };
  // A new note under the release of the current one: the held tone taken
  // out, what remains is neither it nor the note before it, and within an
  // octave of it.
  const std::optional<double> previous = held.previous();
  if (const auto [hz, confidence] = Without(*current);
      hz > 0.0 && confidence >= kSecondConfidence && otherNote(CentsOfHz(hz), *current) &&
      std::fabs(CentsOfHz(hz) - *current) < kSubharmonicCents && (!previous || otherNote(CentsOfHz(hz), *previous)) &&
      !(octaveAbove && undertoneOfReading(CentsOfHz(hz)))) {
    reading.frequencyHz = hz;
    reading.confidence = confidence;
    return;
  }
  // The current note under the release of the one before it; but a
  // reading an octave over it is its own sound (a plucked string's first
  // periods may repeat only at twice its period).
  if (!previous || held.stepsSinceChange() >= kReleaseSteps || octaveAbove) return;
  if (const auto [hz, confidence] = Without(*previous);
      hz > 0.0 && confidence >= kSecondConfidence && !otherNote(CentsOfHz(hz), *current)) {
    reading.frequencyHz = hz;
    reading.confidence = confidence;
  }
}

void PitchTracker::Impl::HearUnder(StepReading& reading) {
  const std::optional<double> current = held.current();
  if (!current || !(reading.levelDb >= silenceDb)) return;
  const auto [hz, confidence] = Without(*current);
  if (!(hz > 0.0) || confidence < kSecondConfidence) return;
  const double cents = CentsOfHz(hz);
  // Another note than the held one, within an octave of it (further off, an
  // overtone or a common subharmonic); and, while its release may still
  // ring, not the note held before it (later, that note sung again: 20 steps
  // took choir room from .672 to .679 and rubato from .569 to .572 over
  // never; 10: dry .679 for .683, 40: room .677).
  const std::optional<double> previous = held.previous();
  const bool releasing = previous && held.stepsSinceChange() < kReleaseSteps;
  if (std::fabs(cents - *current) > kOtherNoteCents && std::fabs(cents - *current) < kSubharmonicCents &&
      !(releasing && std::fabs(cents - *previous) <= kOtherNoteCents)) {
    reading.underHz = hz;
  }
}

PitchTracker::PitchTracker(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

PitchTracker::~PitchTracker() = default;

std::unique_ptr<PitchTracker> PitchTracker::Create(const std::string& method, unsigned windowSamples,
                                                   std::size_t stepSamples, unsigned rateHz, double silenceDb,
                                                   std::string& error) {
  CaptureAubioMessages();
  if (stepSamples == 0 || windowSamples < stepSamples) {
    error = "the window of " + std::to_string(windowSamples) + " samples is shorter than one step of " +
            std::to_string(stepSamples) + " samples";
    return nullptr;
  }
  // "mcomb" filters its input with libaubio's C-weighting, which is made
  // only for these rates; at any other libaubio warns and the first step
  // crashes in the filter.
  if (method == "mcomb" &&
      std::find(std::begin(kWeightingRatesHz), std::end(kWeightingRatesHz), rateHz) == std::end(kWeightingRatesHz)) {
    std::string rates;
    for (const unsigned rate : kWeightingRatesHz) {
      rates += (rates.empty()                                                 ? ""
                : rate == kWeightingRatesHz[std::size(kWeightingRatesHz) - 1] ? " or "
                                                                              : ", ") +
               std::to_string(rate);
    }
    error = "pitch method \"mcomb\" works only at " + rates + " Hz, not at the analysis rate of " +
            std::to_string(rateHz) + " Hz";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->detector = new_aubio_pitch(method.c_str(), windowSamples, static_cast<uint_t>(stepSamples), rateHz);
  if (impl->detector == nullptr) {
    error = "pitch method \"" + method + "\" is not available with a window of " + std::to_string(windowSamples) +
            " samples";
    return nullptr;
  }
  aubio_pitch_set_unit(impl->detector, "Hz");
  aubio_pitch_set_silence(impl->detector, static_cast<smpl_t>(silenceDb));
  impl->input = new_fvec(static_cast<uint_t>(stepSamples));
  impl->output = new_fvec(1);
  impl->stepSamples = stepSamples;
  impl->rateHz = rateHz;
  impl->silenceDb = silenceDb;
  impl->windowSamples = windowSamples;
  impl->checked = MethodReportsConfidence(method);
  if (impl->checked) {
    // The window and, before it, the longest period a reading gives (at
    // most the window, the octave check included).
    impl->historySamples = 2 * static_cast<std::size_t>(windowSamples) + 2;
    impl->samples.assign(kKeptHistories * impl->historySamples, 0.0f);
    impl->end = impl->historySamples;
  }
  return std::unique_ptr<PitchTracker>(new PitchTracker(std::move(impl)));
}

StepReading PitchTracker::Analyse(const float* step) {
  Impl& impl = *m_impl;
  for (std::size_t i = 0; i < impl.stepSamples; ++i) impl.input->data[i] = step[i];
  aubio_pitch_do(impl.detector, impl.input, impl.output);
  StepReading reading;
  reading.frequencyHz = impl.output->data[0];
  reading.confidence = aubio_pitch_get_confidence(impl.detector);
  // 10 log10 of the mean square: the step's RMS in dBFS, minus infinity for
  // digital silence.
  reading.levelDb = aubio_db_spl(impl.input);
  if (std::isnan(reading.levelDb)) reading.levelDb = -std::numeric_limits<double>::infinity();
  if (!impl.checked) return reading;
  impl.Keep(step);
  if (reading.confidence < kOctaveSureConfidence) {
    const double heard = reading.frequencyHz;
    reading.frequencyHz = impl.Checked(impl.Window(), impl.windowSamples, heard, kReadingOctaveCheck);
    reading.octaveBelowDetector = reading.frequencyHz < heard;
  }
  if (const std::optional<double> held = impl.held.current(); held && reading.levelDb >= impl.silenceDb) {
    const double periodSamples = impl.rateHz / HzOfCents(*held);
    if (const auto parts = SplitAtHalfPeriod(impl.Window(), impl.windowSamples, periodSamples)) {
      reading.heldHalves = HeldHalves{*held, parts->oddDb, parts->evenDb};
    }
    reading.periodMismatch = MismatchAtHeldPeriod(impl.History(), impl.historySamples, impl.windowSamples / 2,
                                                  periodSamples, kMismatchReachShare, impl.scratch);
  }
  const double checked = reading.frequencyHz;
  impl.SecondLook(reading);
  if (reading.frequencyHz != checked) reading.octaveBelowDetector = false;
  impl.HearUnder(reading);
  impl.held.Take(reading.frequencyHz > 0.0 ? std::optional<double>(CentsOfHz(reading.frequencyHz)) : std::nullopt,
                 reading.confidence);
  return reading;
}
