#include "tools/zelqmidi/picture/piano_roll.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "log/note_names.h"
#include "tools/zelqmidi/common/library_messages.h"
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

bool CopyFile(const std::string& from, const std::string& name, const std::string& to, std::string& error) {
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    error = SystemError("cannot open the log " + name);
    return false;
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  if (in.bad() || !out.flush()) {
    error = "cannot copy the log " + name + " for its conversion";
    return false;
  }
  return true;
}

// Converts the log as `convert` would and reads the MIDI file it gives. The
// conversion runs on a copy of the log inside a private working directory
// (the caller's, when one is entered), so its track files and its output stay
// out of the user's directories; the directory goes with everything in it.
bool ConvertForPicture(const std::string& logPath, const std::string& logName, const RecordingSettings& settings,
                       MidiSong& song, std::string& error) {
  std::unique_ptr<WorkDirectory> own;
  WorkDirectory* directory = WorkDirectory::Current();
  if (directory == nullptr) {
    Made<std::unique_ptr<WorkDirectory>> entered = WorkDirectory::Enter();
    if (!entered.Done()) {
      error = entered.Why();
      return false;
    }
    own = entered.Take();
    directory = own.get();
  }
  const std::string scratchLog = directory->Stage(kScratchLog);
  const std::string scratchMidi = directory->Stage(kScratchMidi);
  // A path names the log from the working directory of the call.
  if (!CopyFile(own ? own->Reach(logPath) : logPath, logName, scratchLog, error)) return false;
  ApplySettings(settings);
  int result = 0;
  std::string message;
  {
    LibraryMessages library;
    result = LogToMidi(kScratchLog);
    message = library.Last();
  }
  if (result < 0) {
    error = "the conversion of " + logName + " fails: " + DescribeLogFailure(message, scratchLog);
    return false;
  }
  if (!ReadMidiFile(scratchMidi, song, error, "its MIDI file")) {
    error = "the conversion of " + logName + " gives no readable MIDI file: " + error;
    return false;
  }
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

}  // namespace

StepResult WritePianoRoll(const PianoRollFiles& files, OutputPlace& picture, const RecordingSettings& settings,
                          bool midiFromSettings) {
  int lowestNote = FindNoteIndex(settings.lowest.c_str(), settings.lowest.size());
  if (lowestNote < 0) return StepResult::Fail("the lowest note " + settings.lowest + " is no note name");
  std::string error;
  PitchLog log;
  if (!ReadPitchLog(files.logPath, log, error, files.logName)) {
    picture.Discard();
    return StepResult::Fail(error);
  }
  MidiSong song;
  const bool converted = files.midiPath.empty();
  if (converted ? !ConvertForPicture(files.logPath, files.logName, settings, song, error)
                : !ReadMidiFile(files.midiPath, song, error, files.midiName)) {
    picture.Discard();
    return StepResult::Fail(error);
  }
  PianoRollContent content{log,
                           song,
                           BaseName(files.logName),
                           converted ? "" : BaseName(files.midiName),
                           SettingsText(settings, converted || midiFromSettings),
                           settings.thresholdDb,
                           lowestNote};
  const std::string text = RenderPianoRoll(content);
  if (!picture.Write(text.data(), text.size()) || !picture.Commit()) return StepResult::Fail(picture.Problem());
  return {};
}

std::string PictureNameFor(const std::string& midiPath) {
  const std::string extension = ".mid";
  if (midiPath.size() > extension.size() &&
      midiPath.compare(midiPath.size() - extension.size(), extension.size(), extension) == 0) {
    return midiPath.substr(0, midiPath.size() - extension.size()) + ".svg";
  }
  return midiPath + ".svg";
}
