#include "tools/zelqmidi/picture/piano_roll.h"

#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "base/platform.h"
#include "log/note_names.h"
#include "tools/zelqmidi/common/standard_error_messages.h"
#include "tools/zelqmidi/common/work_directory.h"
#include "tools/zelqmidi/picture/midi_reader.h"
#include "tools/zelqmidi/picture/pitch_log.h"
#include "tools/zelqmidi/picture/svg_writer.h"
#include "zelqmidi/zelqmidi.h"

namespace {

constexpr const char* kScratchLog = "converted.log";  // relative: no other ".log" in the name converted
constexpr const char* kScratchMidi = "converted.mid";

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The library's message of a failed conversion, caught instead of printed.
std::string& ConversionMessage() {
  static std::string message;
  return message;
}

void CatchConversionMessage(const char* /*title*/, const char* text) {
  if (ConversionMessage().empty() && text != nullptr) ConversionMessage() = text;
}

bool CopyFile(const std::string& from, const std::string& to, std::string& error) {
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    error = SystemError("cannot open the log " + from);
    return false;
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  if (in.bad() || !out.flush()) {
    error = "cannot copy the log " + from + " for its conversion";
    return false;
  }
  return true;
}

// Converts the log as `convert` would and reads the MIDI file it gives. The
// conversion runs on a copy of the log inside a private working directory, so
// its track files and its output stay out of the user's directories; the
// directory goes with everything in it when the conversion is over.
bool ConvertForPicture(const std::string& logPath, const RecordingSettings& settings, MidiSong& song,
                       std::string& error) {
  std::unique_ptr<WorkDirectory> directory = WorkDirectory::Enter(error);
  if (!directory) return false;
  if (!CopyFile(directory->Reach(logPath), kScratchLog, error)) return false;
  ApplySettings(settings);
  ConversionMessage().clear();
  SetWarningHandler(CatchConversionMessage);
  int result = LogToMidi(kScratchLog);
  ShowLibraryMessagesOnStandardError();
  if (result < 0) {
    error = "the conversion of " + logPath + " fails: " + ConversionMessage();
    return false;
  }
  if (!ReadMidiFile(kScratchMidi, song, error)) {
    error = "the conversion of " + logPath + " gives no readable MIDI file: " + error;
    return false;
  }
  return true;
}

// Why `path` could not be written, as the system names it.
std::string WriteProblem(const std::string& path, int savedErrno) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) return std::make_error_code(std::errc::is_a_directory).message();
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && !std::filesystem::exists(folder, code)) {
    return std::make_error_code(std::errc::no_such_file_or_directory).message();
  }
  return savedErrno != 0 ? std::strerror(savedErrno) : "the system refused it";
}

// Written by the platform layer beside the target first and renamed, so a
// reader never sees half a picture and a failure leaves an earlier one in place.
bool WriteWhole(const std::string& path, const std::string& text, std::string& error) {
  errno = 0;
  OutputFile output;
  if (!output.Open(path.c_str()) || !output.WriteAll(text.data(), text.size()) || !output.Commit()) {
    error = "cannot write " + path + ": " + WriteProblem(path, errno);
    return false;
  }
  error.clear();
  return true;
}

// The settings that shaped the picture: with a conversion all that decide
// the notes, otherwise the two that decide which lines are drawn muted.
std::string SettingsText(const RecordingSettings& settings, bool converted) {
  const char* dot = "  \xc2\xb7  ";
  std::string muting = "threshold " + std::to_string(settings.thresholdDb) + " dB" + dot + "lowest note " +
                       settings.lowest;
  if (!converted) return "settings: " + muting + " (quieter or lower lines are drawn muted)";
  return "settings: tolerance " + std::to_string(settings.toleranceCents) + " cents" + dot + muting + dot + "bends " +
         (settings.bends ? "on" : "off");
}

// True when both names reach one existing file.
bool SameFile(const std::string& one, const std::string& other) {
  std::error_code error;
  return std::filesystem::equivalent(one, other, error);
}

}  // namespace

bool WritePianoRoll(const std::string& logPath, const std::string& midiPath, const std::string& svgPath,
                    const RecordingSettings& settings, std::string& error, bool midiFromSettings) {
  int lowestNote = FindNoteIndex(settings.lowest.c_str(), settings.lowest.size());
  if (lowestNote < 0) {
    error = "the lowest note " + settings.lowest + " is no note name";
    return false;
  }
  for (const std::string* input : {&logPath, &midiPath}) {
    if (!input->empty() && SameFile(svgPath, *input)) {
      error = "the picture " + svgPath + " would replace " + *input;
      return false;
    }
  }
  PitchLog log;
  if (!ReadPitchLog(logPath, log, error)) return false;
  MidiSong song;
  if (midiPath.empty() ? !ConvertForPicture(logPath, settings, song, error) : !ReadMidiFile(midiPath, song, error)) {
    return false;
  }
  PianoRollContent content{log, song, BaseName(logPath), midiPath.empty() ? "" : BaseName(midiPath),
                           SettingsText(settings, midiPath.empty() || midiFromSettings), settings.thresholdDb, lowestNote};
  return WriteWhole(svgPath, RenderPianoRoll(content), error);
}

std::string PictureNameFor(const std::string& midiPath) {
  const std::string extension = ".mid";
  if (midiPath.size() > extension.size() &&
      midiPath.compare(midiPath.size() - extension.size(), extension.size(), extension) == 0) {
    return midiPath.substr(0, midiPath.size() - extension.size()) + ".svg";
  }
  return midiPath + ".svg";
}
