/*
 * Carries the recording settings between their forms: command-line flags, the settings line of a
 * log, a flags text and the library's exported variables. The same small readers and the same
 * range table serve the parse-time checks, the later check of a whole settings object and the
 * final write to the library, so a value is judged alike on each path. Settings from a log header
 * are merged after the command line is parsed, because the merge asks the command which flags were
 * given. ApplySettings comes last and expects values that have passed the checks.
 */
#include "tools/zelqmidi/common/settings_flags.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "log/log_reader.h"
#include "log/note_names.h"
#include "tools/zelqmidi/common/log_header.h"
#include "tools/zelqmidi/common/report.h"
#include "zelqmidi/zelqmidi.h"

namespace {

// The whole-number flags: the range the library accepts and its wording in
// messages and help.
struct WholeNumberFlag {
  const char* name;
  // The pointer to member lets one table row both bind the flag to its setting and fetch the value
  // again in FindSettingsProblems.
  int RecordingSettings::*field;
  long long lowest;
  long long highest;
  const char* accepted;  // completes "takes ..."
};

// Rows are picked by position through WholeNumberFlagIndex, so a row added or moved here needs the
// same change in that enum.
constexpr WholeNumberFlag kWholeNumberFlags[] = {
    {"--tempo", &RecordingSettings::tempo, 4, 960, "a whole number from 4 to 960 (quarter notes per minute)"},
    {"--instrument", &RecordingSettings::instrument, 0, 127,
     "a whole number from 0 to 127 (General MIDI program number)"},
    {"--tolerance", &RecordingSettings::toleranceCents, 0, INT_MAX, "a whole number of 0 or more (cents)"},
    {"--threshold", &RecordingSettings::thresholdDb, INT_MIN, 0, "a whole number of 0 or below (dB)"},
};

enum WholeNumberFlagIndex : std::size_t { kTempoFlag, kInstrumentFlag, kToleranceFlag, kThresholdFlag };

constexpr const char* kTimeAccepted =
    "beats/note value, beats 1 to 255, note value a power of two from 1 to 128 (4/4, 3/4, 6/8)";
constexpr const char* kKeyAccepted = "0, or 1 to 7 followed by # for sharps or b for flats (3#, 2b)";
constexpr const char* kLowestAccepted =
    "a note name from C0 to G10: letter C D E F G A B, octave 0 to 10, then # for a sharp (E3, A2#)";

constexpr int kMaxSignatureBeats = 255;  // one byte in the time-signature event
constexpr int kMaxNoteValuePower = 7;    // note value 128
constexpr int kMaxAccidentals = 7;
// Taken from the library's array itself, so the copy in ApplySettings follows its real size.
constexpr std::size_t kLowestNameRoom = sizeof m_chLow;  // 8 bytes with the terminating zero

// The message starts with the flag, a colon and a blank; WithoutFlagName counts on exactly that
// prefix.
std::string Refusal(const char* flag, const char* accepted, const std::string& given) {
  return std::string(flag) + ": takes " + accepted + ", not \"" + given + "\"";
}

// A decimal whole number with an optional sign, nothing else (no blanks, no
// base prefixes: "010" is ten).
std::optional<long long> ReadWholeNumber(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes a minus sign but no plus, so the plus is skipped by hand. The digit test
  // after it is needed because "+-5" would otherwise be read as -5.
  if (first != last && *first == '+') {
    ++first;
    if (first == last || *first < '0' || *first > '9') return std::nullopt;  // "+-5", "+"
  }
  long long value = 0;
  auto [end, error] = std::from_chars(first, last, value);
  // Refuses an empty text, a number too large for long long, and anything left after the digits,
  // such as "12x".
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

// Digits only, for the parts of a time signature.
std::optional<int> ReadCount(std::string_view text, int highest) {
  // Four digits give at most 9999, so the sum below cannot overflow an int. Leading zeros pass:
  // "0004" is 4.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > highest) return std::nullopt;
  return value;
}

struct TimeSignature {
  int beats;
  int noteValuePower;  // the denominator as a power of two: 4 -> 2, 8 -> 3
};

// Splits at the first slash; a second one lands in the note-value part, where ReadCount refuses
// it. "6/8" gives 6 beats and power 3, since 1 << 3 is 8.
std::optional<TimeSignature> ReadTimeSignature(const std::string& text) {
  std::size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::optional<int> beats = ReadCount(std::string_view(text).substr(0, slash), kMaxSignatureBeats);
  std::optional<int> noteValue = ReadCount(std::string_view(text).substr(slash + 1), 1 << kMaxNoteValuePower);
  if (!beats || *beats < 1 || !noteValue) return std::nullopt;
  // Keeps only exact powers of two: 8 matches at power 3, while 0 or 6 matches none and falls
  // through to the refusal.
  for (int power = 0; power <= kMaxNoteValuePower; ++power) {
    if (*noteValue == 1 << power) return TimeSignature{*beats, power};
  }
  return std::nullopt;
}

struct KeySignature {
  int accidentals;
  bool flats;
};

std::optional<KeySignature> ReadKeySignature(const std::string& text) {
  // One digit from 0 to 7 and at most one more character. A zero may carry a sign too, so "0#" is
  // read as no accidentals.
  if (text.empty() || text.size() > 2 || text[0] < '0' || text[0] > '0' + kMaxAccidentals) return std::nullopt;
  KeySignature key{text[0] - '0', false};
  if (text.size() == 1) {
    if (key.accidentals != 0) return std::nullopt;  // "3" says neither sharps nor flats
    return key;
  }
  if (text[1] == 'b') {
    key.flats = true;
  } else if (text[1] != '#') {
    return std::nullopt;
  }
  return key;
}

// `given` is the text quoted back in the message, while `value` alone decides; an empty result
// means accepted, as with the other Check functions.
std::string CheckWholeNumber(const WholeNumberFlag& flag, long long value, const std::string& given) {
  if (value < flag.lowest || value > flag.highest) return Refusal(flag.name, flag.accepted, given);
  return {};
}

std::string CheckTime(const std::string& text) {
  return ReadTimeSignature(text) ? std::string() : Refusal("--time", kTimeAccepted, text);
}

std::string CheckKey(const std::string& text) {
  return ReadKeySignature(text) ? std::string() : Refusal("--key", kKeyAccepted, text);
}

std::string CheckLowest(const std::string& text) {
  // A negative index is taken to mean that the text is no note name.
  return FindNoteIndex(text.c_str(), text.size()) >= 0 ? std::string() : Refusal("--lowest", kLowestAccepted, text);
}

// CLI11 puts "<flag>: " in front of a validator's message itself.
std::string WithoutFlagName(const std::string& message, const char* flag) {
  // The 2 stands for the colon and blank that Refusal adds: for "--key" the first 7 characters are
  // dropped.
  std::size_t prefix = std::strlen(flag) + 2;
  return message.size() > prefix ? message.substr(prefix) : message;
}

// The validator keeps both pointers and uses them during the parse, so `flag` has to live that
// long; a string literal does. CLI11 takes an empty answer as accepted.
CLI::Validator TextValidator(std::string (*check)(const std::string&), const char* flag) {
  return CLI::Validator(
      [check, flag](std::string& text) {
        std::string problem = check(text);
        return problem.empty() ? problem : WithoutFlagName(problem, flag);
      },
      "");
}

}  // namespace

// The options hold references into `settings`, so it must outlive the parse. Its values at this
// call are the ones shown as defaults in the help, so they have to be set before.
void AddSettingsFlags(CLI::App& command, RecordingSettings& settings) {
  auto addWholeNumber = [&command, &settings](std::size_t index, const char* typeName, const char* help) {
    const WholeNumberFlag& flag = kWholeNumberFlags[index];
    // The check is attached with transform, not check, because CLI11 passes a validator's
    // rewritten text on to the conversion only that way.
    command.add_option(flag.name, settings.*flag.field, help)
        ->type_name(typeName)
        ->capture_default_str()
        ->transform(WholeNumberCheck(flag.name, flag.lowest, flag.highest, flag.accepted));
  };
  addWholeNumber(kTempoFlag, "BPM",
                 "Tempo in quarter notes per minute, 4 to 960; it also sets the note grid. E.g. 60, 100, 144");
  command
      .add_option("--time", settings.time,
                  "Time signature: beats/note value, the note value a power of two from 1 to 128. "
                  "E.g. 4/4, 3/4, 6/8")
      ->type_name("N/D")
      ->capture_default_str()
      ->check(TextValidator(CheckTime, "--time"));
  command
      .add_option("--key", settings.key,
                  "Key signature: 0, 1# to 7# (sharps) or 1b to 7b (flats). E.g. 0 (C major), "
                  "3# (A major), 2b (B-flat major)")
      ->type_name("KEY")
      ->capture_default_str()
      ->check(TextValidator(CheckKey, "--key"));
  command.add_flag("--minor", settings.minor,
                   "The key is minor (default: major). E.g. --key 0 --minor (A minor), --key 1b --minor (D minor)");
  addWholeNumber(kInstrumentFlag, "PROGRAM",
                 "General MIDI program number of the notes, 0 to 127. E.g. 0 (piano), 40 (violin), 73 (flute)");
  command.add_flag("--bends", settings.bends,
                   "Put a pitch bend carrying the deviation in cents before every note (default: off)");
  addWholeNumber(kToleranceFlag, "CENTS",
                 "Smallest change of pitch in cents that starts a new note, 0 or more (0: every line starts one). "
                 "E.g. 15, 25, 50");
  addWholeNumber(kThresholdFlag, "DB",
                 "Quietest level in dB that counts as a tone, 0 or below; quieter is silence. E.g. -30, -40, -50");
  command
      .add_option("--lowest", settings.lowest,
                  "Lowest note accepted, lower notes are silence: a note name from C0 to G10, letter, octave, # for "
                  "a sharp; "
                  "A4 is 220 Hz, E3 is 82 Hz. E.g. C3, E3, A3#")
      ->type_name("NOTE")
      ->capture_default_str()
      ->check(TextValidator(CheckLowest, "--lowest"));
}

// `flag` and `accepted` are kept as pointers, not copied, so both must live as long as the
// validator.
CLI::Validator WholeNumberCheck(const char* flag, long long lowest, long long highest, const char* accepted) {
  return CLI::Validator(
      [flag, lowest, highest, accepted](std::string& text) {
        std::optional<long long> value = ReadWholeNumber(text);
        if (!value || *value < lowest || *value > highest) {
          return WithoutFlagName(Refusal(flag, accepted, text), flag);
        }
        // The conversion to the option's type then sees plain digits: "+060" becomes "60".
        text = std::to_string(*value);
        return std::string();
      },
      "");
}

// Lists the numbers in table order first, then time, key and lowest note. It collects every
// problem instead of stopping at the first, so one run can report them all.
std::vector<std::string> FindSettingsProblems(const RecordingSettings& settings) {
  std::vector<std::string> problems;
  for (const WholeNumberFlag& flag : kWholeNumberFlags) {
    int value = settings.*flag.field;
    std::string problem = CheckWholeNumber(flag, value, std::to_string(value));
    if (!problem.empty()) problems.push_back(problem);
  }
  for (const std::string& problem : {CheckTime(settings.time), CheckKey(settings.key), CheckLowest(settings.lowest)}) {
    if (!problem.empty()) problems.push_back(problem);
  }
  return problems;
}

bool ValidateSettings(const RecordingSettings& settings) {
  std::vector<std::string> problems = FindSettingsProblems(settings);
  for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
  if (!problems.empty()) return false;
  // Reached only when each value is accepted; the warning does not change the result.
  if (std::string warning = ToleranceWarning(settings); !warning.empty()) Warning(warning);
  return true;
}

// Compares both pitches in cents, 100 to a note index. With a lowest note of index 40 the limit is
// 4000: a tolerance of 4000 warns, 3999 does not.
std::string ToleranceWarning(const RecordingSettings& settings) {
  constexpr long long kCentsPerNote = 100;
  const int lowest = FindNoteIndex(settings.lowest.c_str(), settings.lowest.size());
  const long long lowestCents = lowest * kCentsPerNote;
  // A tolerance of 0 starts a note on every line, also after a silence.
  if (lowest < 0 || settings.toleranceCents == 0 || settings.toleranceCents < lowestCents) return {};
  return "--tolerance " + std::to_string(settings.toleranceCents) + " is at or above the pitch of --lowest " +
         settings.lowest + " (" + std::to_string(lowestCents) + " cents): after a silence a note below " +
         std::to_string(settings.toleranceCents) + " cents can never start";
}

// TakeSettingsFromLine reads this text back, so the labels, the units and the ", " between parts
// must stay in step with it. Text beyond 255 characters would be cut.
std::string SettingsLine(const RecordingSettings& s) {
  char text[256];
  std::snprintf(text, sizeof text,
                "settings: tempo %d, time %s, key %s %s, instrument %d, tolerance %d cents, threshold %d dB, "
                "lowest %s, bends %s",
                s.tempo, s.time.c_str(), s.key.c_str(), s.minor ? "minor" : "major", s.instrument, s.toleranceCents,
                s.thresholdDb, s.lowest.c_str(), s.bends ? "on" : "off");
  return text;
}

// --minor and --bends take no value, so they are written only when on; leaving them out means
// major and no bends.
std::string SettingsFlagsText(const RecordingSettings& s) {
  std::string text = "--tempo " + std::to_string(s.tempo) + " --time " + s.time + " --key " + s.key +
                     (s.minor ? " --minor" : "") + " --instrument " + std::to_string(s.instrument) +
                     (s.bends ? " --bends" : "") + " --tolerance " + std::to_string(s.toleranceCents) +
                     " --threshold " + std::to_string(s.thresholdDb) + " --lowest " + s.lowest;
  return text;
}

namespace {

// The text of one part of a settings line: what follows `label` up to the
// next ", " (or the end).
std::optional<std::string> PartAfter(const std::string& line, const std::string& label) {
  // The blanks around the label make it match as a whole word. The first label is found too,
  // because the caller keeps the blank after "settings:".
  const std::size_t at = line.find(" " + label + " ");
  if (at == std::string::npos) return std::nullopt;
  // The 2 covers the blanks on both sides of the label. In " tempo 100, time 4/4" the label "time"
  // matches at 11, so the value starts at 17 and reads "4/4".
  const std::size_t start = at + label.size() + 2;
  const std::size_t end = line.find(", ", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Strips the unit and reads the rest: "25 cents" with unit "cents" loses 6 characters and gives
// 25. An empty unit means the whole part must be the number.
std::optional<int> WholeNumberBefore(const std::optional<std::string>& part, const char* unit) {
  if (!part) return std::nullopt;
  std::string text = *part;
  const std::string suffix = std::string(" ") + unit;
  if (*unit != '\0') {
    // A part without its unit, or with nothing in front of it, gives no value.
    if (text.size() <= suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return std::nullopt;
    }
    text.resize(text.size() - suffix.size());
  }
  std::optional<long long> value = ReadWholeNumber(text);
  // The range is tested before the cast, which would otherwise change a larger number silently.
  if (!value || *value < INT_MIN || *value > INT_MAX) return std::nullopt;
  return static_cast<int>(*value);
}

}  // namespace

bool TakeSettingsFromLine(const std::string& line, const CLI::App& command, RecordingSettings& settings) {
  const std::string prefix = "settings:";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string text = line.substr(prefix.size());  // " tempo 100, time 4/4, ..."
  // Counts occurrences on the parsed command line, so the answer is meaningful only after the
  // parse.
  auto given = [&command](const char* flag) { return command.count(flag) > 0; };
  // Changes go into a copy, so `settings` takes over all of them or stays as it was.
  RecordingSettings read = settings;
  auto wholeNumber = [&](const char* label, const char* unit, const char* flag, int RecordingSettings::*field) {
    std::optional<int> value = WholeNumberBefore(PartAfter(text, label), unit);
    // A missing or unreadable number keeps the setting already there.
    if (value && !given(flag)) read.*field = *value;
  };
  wholeNumber("tempo", "", "--tempo", &RecordingSettings::tempo);
  wholeNumber("instrument", "", "--instrument", &RecordingSettings::instrument);
  wholeNumber("tolerance", "cents", "--tolerance", &RecordingSettings::toleranceCents);
  wholeNumber("threshold", "dB", "--threshold", &RecordingSettings::thresholdDb);
  if (std::optional<std::string> time = PartAfter(text, "time"); time && !given("--time")) read.time = *time;
  // This part holds two words: "3# major" splits at the blank into key "3#" and mode "major". Each
  // half yields to its own flag, so --key alone still lets the mode come from the line.
  if (std::optional<std::string> key = PartAfter(text, "key"); key && key->find(' ') != std::string::npos) {
    const std::string mode = key->substr(key->find(' ') + 1);
    if (!given("--key")) read.key = key->substr(0, key->find(' '));
    if (!given("--minor") && (mode == "major" || mode == "minor")) read.minor = mode == "minor";
  }
  if (std::optional<std::string> lowest = PartAfter(text, "lowest"); lowest && !given("--lowest")) {
    read.lowest = *lowest;
  }
  if (std::optional<std::string> bends = PartAfter(text, "bends"); bends && !given("--bends")) {
    if (*bends == "on" || *bends == "off") read.bends = *bends == "on";
  }
  // A header with a value the flags would refuse is not trusted at all.
  if (FindSettingsProblems(read).empty()) settings = read;
  // True even when the values were refused: the settings line has been found, and
  // TakeSettingsFromLogHeader stops looking.
  return true;
}

bool TakeSettingsFromLogHeader(const std::string& logPath, const CLI::App& command, RecordingSettings& settings) {
  LogReader log;
  if (!log.Open(logPath.c_str())) return false;
  char line[kLineChars + 1];
  // Ends at the header's line count or at the first read that yields no line, whichever comes
  // first.
  for (int number = 1; number <= kHeaderLineCount && log.ReadLine(line) == ReadResult::kLine; ++number) {
    if (number == 1 && std::strncmp(line, "zelqmidi ", 9) != 0) return false;
    if (TakeSettingsFromLine(line, command, settings)) return true;
  }
  return false;
}

void ApplySettings(const RecordingSettings& settings) {
  // Only accepted values get here; the fallbacks are the library's defaults.
  TimeSignature time = ReadTimeSignature(settings.time).value_or(TimeSignature{4, 2});
  KeySignature key = ReadKeySignature(settings.key).value_or(KeySignature{0, false});
  m_nTempo = settings.tempo;
  m_nSignNum = time.beats;
  // The library gets the power, not the note value: 6/8 stores 3 here.
  m_nSignDen = time.noteValuePower;
  m_nAccidentals = key.accidentals;
  m_nSharpFlat = key.flats ? 1 : 0;
  m_nMajorMinor = settings.minor ? 1 : 0;
  m_nInstrument = settings.instrument;
  // The sense is reversed: 0 turns pitch bends on, 1 leaves them off.
  m_nPitch = settings.bends ? 0 : 1;
  m_nDeltaCents = settings.toleranceCents;
  m_ndB = settings.thresholdDb;
  // Cleared first so that a shorter name leaves nothing of an earlier one: "E3" written over "A3#"
  // would otherwise read "E3#".
  std::memset(m_chLow, 0, kLowestNameRoom);
  // Strictly less, so at least one zero byte stays as the end of the name; a name that does not
  // fit leaves the field empty.
  if (settings.lowest.size() < kLowestNameRoom) {
    std::memcpy(m_chLow, settings.lowest.data(), settings.lowest.size());
  }
}
