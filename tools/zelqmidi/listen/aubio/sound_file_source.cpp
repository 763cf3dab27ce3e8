#include "tools/zelqmidi/listen/aubio/sound_file_source.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "tools/zelqmidi/listen/aubio/aubio_messages.h"
#include "tools/zelqmidi/listen/aubio/full_decoder.h"
#include "tools/zelqmidi/listen/aubio/sound_resampler.h"

namespace {

// Frames asked of the reader at a time.
constexpr std::size_t kFramesPerRead = 4096;

// A sound's frames as steps: mixed down to mono (the mean of its channels),
// then resampled to the analysis rate where that differs from its own.
class SteppedSound final : public AudioInput {
 public:
  SteppedSound(std::unique_ptr<SoundFrames> sound, unsigned analysisRateHz, std::unique_ptr<SoundResampler> resampler)
      : m_sound(std::move(sound)), m_resampler(std::move(resampler)) {
    m_sourceRateHz = m_sound->rateHz();
    m_analysisRateHz = analysisRateHz;
    m_totalCs = static_cast<std::int64_t>(m_sound->frames() * kStepsPerSecond / m_sourceRateHz);
  }

  std::size_t Read(float* step) override {
    const std::size_t length = stepSamples();
    while (m_pending.size() - m_used < length && !m_ended) Refill();
    const std::size_t read = std::min(length, m_pending.size() - m_used);
    std::copy_n(m_pending.begin() + static_cast<std::ptrdiff_t>(m_used), read, step);
    std::fill(step + read, step + length, 0.0f);
    m_used += read;
    return read;
  }

 private:
  void Refill() {
    if (m_used > 0) {
      m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_used));
      m_used = 0;
    }
    const unsigned channels = m_sound->channels();
    m_frames.resize(kFramesPerRead * channels);
    const std::size_t got = m_sound->Read(m_frames.data(), kFramesPerRead);
    if (got == 0) {
      m_ended = true;
      // The rest is here already: a stop from now on still hears it.
      HearWholeAfterStop();
      if (!m_sound->error().empty()) m_error = m_sound->error();
      if (!m_sound->damage().empty()) KeepDecoderError(m_sound->damage());
      if (m_resampler && !m_resampler->Finish(m_pending)) m_error = "the resampler failed";
      return;
    }
    m_mono.resize(got);
    for (std::size_t frame = 0; frame < got; ++frame) {
      float sum = 0.0f;
      for (unsigned channel = 0; channel < channels; ++channel) sum += m_frames[frame * channels + channel];
      m_mono[frame] = sum / static_cast<float>(channels);
    }
    if (!m_resampler) {
      m_pending.insert(m_pending.end(), m_mono.begin(), m_mono.end());
    } else if (!m_resampler->Add(m_mono.data(), got, m_pending)) {
      m_error = "the resampler failed";
      m_ended = true;
    }
  }

  std::unique_ptr<SoundFrames> m_sound;
  std::unique_ptr<SoundResampler> m_resampler;  // null where the rates agree
  std::vector<float> m_frames;                  // as read
  std::vector<float> m_mono;                    // mixed down
  std::vector<float> m_pending;                 // at the analysis rate, from m_used on not yet given
  std::size_t m_used = 0;
  bool m_ended = false;
};

// An open file as libsndfile reads it: through the command's system layer,
// by position.
struct VirtualFile {
  SystemFile file;
  std::uint64_t sizeBytes = 0;
  std::uint64_t position = 0;

  static VirtualFile& Of(void* data) { return *static_cast<VirtualFile*>(data); }
  static sf_count_t Length(void* data) { return static_cast<sf_count_t>(Of(data).sizeBytes); }
  static sf_count_t Seek(sf_count_t offset, int whence, void* data) {
    VirtualFile& self = Of(data);
    const sf_count_t base = whence == SEEK_CUR   ? static_cast<sf_count_t>(self.position)
                            : whence == SEEK_END ? static_cast<sf_count_t>(self.sizeBytes)
                                                 : 0;
    if (base + offset < 0) return -1;
    self.position = static_cast<std::uint64_t>(base + offset);
    return static_cast<sf_count_t>(self.position);
  }
  static sf_count_t Read(void* buffer, sf_count_t count, void* data) {
    VirtualFile& self = Of(data);
    const std::int64_t got = self.file.ReadAt(buffer, static_cast<std::size_t>(count), self.position);
    if (got <= 0) return 0;
    self.position += static_cast<std::uint64_t>(got);
    return got;
  }
  static sf_count_t Write(const void* /*buffer*/, sf_count_t /*count*/, void* /*data*/) { return 0; }
  static sf_count_t Tell(void* data) { return static_cast<sf_count_t>(Of(data).position); }
};

// A file that libsndfile reads.
class SndfileFrames final : public SoundFrames {
 public:
  SndfileFrames(std::unique_ptr<VirtualFile> source, SNDFILE* file, const SF_INFO& info, const std::string& knownDamage)
      : m_source(std::move(source)), m_file(file) {
    m_damage = knownDamage;
    m_rateHz = static_cast<unsigned>(info.samplerate);
    m_channels = static_cast<unsigned>(info.channels);
    m_frames = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
  }
  ~SndfileFrames() override { sf_close(m_file); }  // before m_source goes
  SndfileFrames(const SndfileFrames&) = delete;
  SndfileFrames& operator=(const SndfileFrames&) = delete;

  std::size_t Read(float* frames, std::size_t count) override {
    if (m_ended) return 0;
    const sf_count_t got = sf_readf_float(m_file, frames, static_cast<sf_count_t>(count));
    if (got > 0) return static_cast<std::size_t>(got);
    m_ended = true;
    // The end of a damaged file: what could be decoded has been read.
    if (m_damage.empty() && sf_error(m_file) != SF_ERR_NO_ERROR) m_damage = sf_strerror(m_file);
    return 0;
  }

 private:
  std::unique_ptr<VirtualFile> m_source;
  SNDFILE* m_file;
  bool m_ended = false;
};

// libsndfile's reason for a file it does not read, as the middle of a
// sentence of ours.
std::string SndfileReason(int code) {
  std::string reason = sf_error_number(code);
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return reason;
}

}  // namespace

std::unique_ptr<AudioInput> HearSoundFrames(std::unique_ptr<SoundFrames> sound, double highestToneHz,
                                            std::string& error) {
  error = SoundFactsProblem(sound->rateHz(), sound->channels());
  if (!error.empty()) return nullptr;
  const unsigned analysisRate = FileAnalysisRateFor(sound->rateHz(), highestToneHz);
  std::unique_ptr<SoundResampler> resampler;
  if (analysisRate != sound->rateHz()) {
    resampler = SoundResampler::Create(sound->rateHz(), analysisRate);
    if (!resampler) {
      error = "cannot resample to " + std::to_string(analysisRate) + " Hz";
      return nullptr;
    }
  }
  return std::make_unique<SteppedSound>(std::move(sound), analysisRate, std::move(resampler));
}

std::unique_ptr<AudioInput> OpenAudioFile(SystemFile file, double highestToneHz, const std::string& knownDamage,
                                          std::string& error) {
  CaptureAubioMessages();
  FileFacts facts;
  if (!file.Facts(facts)) {
    error = std::strerror(file.error());
    return nullptr;
  }
  auto source = std::make_unique<VirtualFile>();
  source->file = std::move(file);
  source->sizeBytes = facts.sizeBytes;
  SF_VIRTUAL_IO io{&VirtualFile::Length, &VirtualFile::Seek, &VirtualFile::Read, &VirtualFile::Write,
                   &VirtualFile::Tell};
  SF_INFO info{};
  SNDFILE* opened = sf_open_virtual(&io, SFM_READ, &info, source.get());
  if (opened == nullptr) {
    const int code = sf_error(nullptr);
    // Formats that libsndfile does not know at all are left to the full
    // decoder, which opens the same file again by a name of it.
    if (code == SF_ERR_UNRECOGNISED_FORMAT) {
      return OpenWithFullDecoder(source->file.NameOfOpenFile(), highestToneHz, error);
    }
    error = "not an audio file that libsndfile reads (" + SndfileReason(code) + ")";
    return nullptr;
  }
  return HearSoundFrames(std::make_unique<SndfileFrames>(std::move(source), opened, info, knownDamage), highestToneHz,
                         error);
}
