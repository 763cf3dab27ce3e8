/*
 * Draws a log's pitch curve and a MIDI song's notes as the text of one SVG picture.
 * RenderPianoRoll first lets Measure choose the range of notes and the scale, then SvgBuilder
 * writes the elements from back to front, placing everything through the same Geometry. Times
 * reach the x axis in seconds, song ticks by way of SecondsAtTick and log lines by their own time
 * stamps, so both share one axis. The song must hold at least one tempo and a positive number of
 * ticks per quarter, as a successful read leaves it.
 */
#include "tools/zelqmidi/picture/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "log/note_names.h"

namespace {

// Layout, in SVG pixels.
constexpr double kLeftMargin = 64;    // room for the note names
constexpr double kRightMargin = 48;   // room for the names again on wide plots
constexpr double kPlotTop = 112;      // below the header, the legend and the bar numbers
constexpr double kBottomMargin = 46;  // the seconds axis
constexpr double kMinPlotWidth = 840;
constexpr double kMaxPlotWidth = 6000;
constexpr double kMaxPxPerSecond = 110;  // short pieces
constexpr double kMinPxPerSecond = 48;   // long pieces, until the widest plot is reached
constexpr double kPreferredPlotWidth = 1800;
constexpr double kRowHeight = 16;  // one semitone, while the range is small enough
constexpr double kMaxPlotHeight = 768;
constexpr double kMinRowHeight = 4;
constexpr int kMarginNotes = 2;             // semitones kept free above and below the data
constexpr int kMinRows = 13;                // at least an octave is shown
constexpr double kWideLabelledPlot = 1200;  // px: wider plots name their rows on both sides
constexpr double kMinGridSpacing = 5;       // px between two drawn grid lines at least
constexpr int kMaxGridLines = 4000;
constexpr double kThinningColumnPx = 0.5;  // curve points closer than this share a column
constexpr double kQuietDb = -60;           // the level that draws the faintest curve

// Colours.
constexpr const char* kInk = "#1d2330";
constexpr const char* kSoftInk = "#5b6475";
constexpr const char* kCurveColour = "#d9480f";
constexpr const char* kMutedColour = "#9aa2b1";
constexpr const char* kBendColour = "#8e3bd1";

// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up its argument list, so a second pass over a long text needs this
  // copy.
  va_copy(again, args);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string text;
  // The returned length leaves out the closing zero, so the buffer serves texts of up to 511
  // characters; longer ones are formatted again at their exact size.
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof buffer) {
    text.assign(buffer, static_cast<std::size_t>(length));
  } else if (length >= 0) {
    // One character more than the text, for the zero that vsnprintf writes; it is taken off again
    // below.
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();
  }
  va_end(again);
  return text;
}

// A number with as few decimals as it needs: "100", "97.5".
std::string ShortNumber(double value) {
  std::string text = Format("%.2f", value);
  while (!text.empty() && text.back() == '0') text.pop_back();
  // Zeros go first and then a bare point: "97.50" becomes "97.5" and "100.00" becomes "100". The
  // zeros before the point are kept because the loop above stops at it.
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

std::string KeyName(int sharpsFlats, bool minor) {
  static const char* const kMajor[15] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                         "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
  static const char* const kMinor[15] = {"Ab", "Eb", "Bb", "F",  "C",  "G",  "D", "A",
                                         "E",  "B",  "F#", "C#", "G#", "D#", "A#"};
  std::string accidentals = sharpsFlats == 0  ? "no accidentals"
                            : sharpsFlats > 0 ? std::to_string(sharpsFlats) + "#"
                                              : std::to_string(-sharpsFlats) + "b";
  // The signature is a signed byte from the file and may lie outside the tables, so this has to
  // come before the lookup.
  if (sharpsFlats < -7 || sharpsFlats > 7) return "key " + accidentals + (minor ? " minor" : " major");
  // Index 7 is the key without accidentals, and each step is a fifth: -3 in minor reads entry 4
  // and gives "C minor (3b)".
  const char* tonic = (minor ? kMinor : kMajor)[sharpsFlats + 7];
  return std::string(tonic) + (minor ? " minor" : " major") + " (" + accidentals + ")";
}

// The colour of a bar: light for soft notes, deep for loud ones.
std::string VelocityShade(int velocity) {
  double strength = std::clamp(velocity / 127.0, 0.0, 1.0);
  // Moves each colour channel in a straight line from its soft to its loud value: velocity 0 gives
  // #c6d6f5 and 127 gives #1b47a8.
  auto mix = [strength](int soft, int loud) { return static_cast<int>(std::lround(soft + (loud - soft) * strength)); };
  return Format("#%02x%02x%02x", mix(0xc6, 0x1b), mix(0xd6, 0x47), mix(0xf5, 0xa8));
}

// Fraction 0 (at -60 dB or below) to 1 (at 0 dB) of a curve's strength.
double LoudnessOf(double levelDb) { return std::clamp((levelDb - kQuietDb) / -kQuietDb, 0.0, 1.0); }

// The scale and the size of the picture, filled in by Measure; the methods turn seconds and
// pitches into SVG coordinates.
struct Geometry {
  double pxPerSecond = kMaxPxPerSecond;
  double plotWidth = kMinPlotWidth;
  double rowHeight = kRowHeight;
  int lowNote = 48;
  int highNote = 60;
  double plotHeight = 0;
  double width = 0;
  double height = 0;

  double X(double seconds) const { return kLeftMargin + seconds * pxPerSecond; }
  // SVG's y grows downwards, so the highest note has the top row. With highNote 72 and rows of 16
  // px, note 60 starts at 112 + 12 * 16 = 304, and PitchY puts its centre, 6000 cents, at 312.
  double RowTop(int note) const { return kPlotTop + (highNote - note) * rowHeight; }
  // The centre of the row of `cents / 100` semitones.
  double PitchY(double cents) const { return kPlotTop + (highNote + 0.5 - cents / 100.0) * rowHeight; }
  double PlotRight() const { return kLeftMargin + plotWidth; }
  double PlotBottom() const { return kPlotTop + plotHeight; }
};

// The smallest power of two that spaces items `itemPx` apart by `minimumPx`
// at least, capped far beyond any real piece.
long long PowerOfTwoStride(double itemPx, double minimumPx) {
  // Items 3 px apart that need 28 px get a stride of 16: 8 * 3 = 24 is still too close. The cap
  // ends the loop when the items have no width at all.
  long long stride = 1;
  while (itemPx * static_cast<double>(stride) < minimumPx && stride < (1LL << 50)) stride *= 2;
  return stride;
}

bool IsMuted(const LogLine& line, const PianoRollContent& content) {
  // Compares the named note without its cents. Measure and Curve both ask here, so the range shown
  // and the style drawn agree.
  return line.levelDb < content.thresholdDb || line.note < content.lowestNote;
}

// Chooses the rows from the notes and unmuted log lines, then the time scale from whichever of the
// song and the log ends later.
Geometry Measure(const PianoRollContent& content) {
  Geometry geometry;
  double endSeconds = SecondsAtTick(content.song, content.song.endTick);
  // Both pairs start as empty ranges, lowest above highest; a highest note still at -1 means that
  // nothing was included.
  int low = kMidiNoteCount, high = -1, lowAny = kMidiNoteCount, highAny = -1;
  auto include = [](int note, int& lo, int& hi) {
    lo = std::min(lo, note);
    hi = std::max(hi, note);
  };
  for (const MidiNote& note : content.song.notes) include(note.note, low, high);
  for (const LogLine& line : content.log.lines) {
    if (line.kind != LogLineKind::kNote) continue;
    endSeconds = std::max(endSeconds, line.timeCs / 100.0);
    // The row is the one nearest to the sounding pitch, not the named note: note 60 with +70 cents
    // counts as 61. The clamp keeps a large deviation within the MIDI notes.
    long long semitone = std::llround((line.note * 100.0 + line.cents) / 100.0);
    int row = static_cast<int>(std::clamp<long long>(semitone, 0, kMidiNoteCount - 1));
    include(row, lowAny, highAny);
    if (!IsMuted(line, content)) include(row, low, high);
  }
  // Muted lines widen the range only when nothing else is there to show.
  if (high < 0) {
    low = lowAny;
    high = highAny;
  }
  if (high < 0) {
    // With neither notes nor note lines, a fixed range is shown: 54 to 60 becomes 52 to 62 with
    // the margins and 51 to 63 after the loop below.
    low = 54;
    high = 60;
  }
  low = std::max(0, low - kMarginNotes);
  high = std::min(kMidiNoteCount - 1, high + kMarginNotes);
  // Grows in turn at the top and the bottom, or on one side alone once the other has reached the
  // end of the MIDI range. The second test keeps it from going one row too far.
  while (high - low + 1 < kMinRows) {
    if (high < kMidiNoteCount - 1) ++high;
    if (high - low + 1 < kMinRows && low > 0) --low;
  }
  geometry.lowNote = low;
  geometry.highNote = high;
  int rows = high - low + 1;
  // Rows shrink once 16 px each would pass the greatest height: 13 rows keep 16 px, while 64 rows
  // get 768 / 64 = 12.
  geometry.rowHeight = std::max(kMinRowHeight, std::min(kRowHeight, kMaxPlotHeight / rows));
  geometry.plotHeight = rows * geometry.rowHeight;

  // A little room behind the last event, so a last note-on still shows.
  endSeconds = std::max(endSeconds + 0.25, 1.0);
  // Short pieces are drawn at a fixed scale; longer ones are squeezed towards
  // the preferred width as far as their notes stay wide enough to see.
  double pxPerSecond = std::clamp(kPreferredPlotWidth / endSeconds, kMinPxPerSecond, kMaxPxPerSecond);
  // A piece of 20 s gets 1800 / 20 = 90 px per second and a plot of 1800 px. One of 60 s would get
  // 30, is held at 48 and becomes 2880 px wide.
  geometry.plotWidth = std::clamp(endSeconds * pxPerSecond, kMinPlotWidth, kMaxPlotWidth);
  // Worked out again from the final width, which may have been clamped: 200 s at 48 px would need
  // 9600 px, gets 6000 and so 30 px per second. The plot then spans exactly endSeconds, which the
  // grid and the axis get back by dividing.
  geometry.pxPerSecond = geometry.plotWidth / endSeconds;
  geometry.width = std::ceil(kLeftMargin + geometry.plotWidth + kRightMargin);
  geometry.height = std::ceil(kPlotTop + geometry.plotHeight + kBottomMargin);
  return geometry;
}

// Collects the picture in m_svg, one part after another. It keeps references to the content and
// the geometry, so both must outlive it.
class SvgBuilder {
 public:
  SvgBuilder(const PianoRollContent& content, const Geometry& geometry) : m_content(content), m_g(geometry) {}

  // The order is the painting order, as later SVG elements cover earlier ones: the grid lies under
  // the bars, the bars under the curve and the frame on top.
  std::string Build() {
    Open();
    Header();
    Legend();
    Rows();
    BeatGrid();
    SecondsAxis();
    // Refers to the clip path that Open defines, so bars, bend dots and curve strokes are cut off
    // at the edge of the plot.
    Out("<g clip-path=\"url(#plot)\">\n");
    Bars();
    Curve();
    Out("</g>\n");
    Out(
        Format("<rect class=\"frame\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"none\" "
               "stroke=\"#aab1bf\"/>\n",
               kLeftMargin, kPlotTop, m_g.plotWidth, m_g.plotHeight));
    Out("</svg>\n");
    return m_svg;
  }

 private:
  void Out(const std::string& text) { m_svg += text; }

  void Open() {
    Out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    Out(
        Format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
               "data-origin-x=\"%.2f\" data-origin-y=\"%.2f\" data-px-per-second=\"%.17g\" data-top-note=\"%d\" "
               "data-bottom-note=\"%d\" data-row-height=\"%.6f\" data-ticks-per-quarter=\"%d\">\n",
               m_g.width, m_g.height, m_g.width, m_g.height, kLeftMargin, kPlotTop, m_g.pxPerSecond, m_g.highNote,
               m_g.lowNote, m_g.rowHeight, m_content.song.ticksPerQuarter));
    // The log's name is free text, so it is escaped here and again in the header.
    Out("<title>zelqmidi piano roll: " + EscapeXml(m_content.logName) + "</title>\n");
    Out("<style>\n"
        "text { font-family: 'DejaVu Sans', 'Liberation Sans', Arial, sans-serif; fill: " +
        std::string(kInk) +
        "; }\n"
        ".title { font-size: 16px; font-weight: bold; }\n"
        ".details, .settings, .legend { font-size: 12px; }\n"
        ".settings, .axis, .bar-number { fill: " +
        kSoftInk +
        "; }\n"
        ".row-label { font-size: 10px; text-anchor: end; dominant-baseline: central; }\n"
        ".row-label.c { font-weight: bold; }\n"
        ".row-label.right { text-anchor: start; }\n"
        ".axis { font-size: 11px; text-anchor: middle; }\n"
        ".bar-number { font-size: 10px; text-anchor: middle; }\n"
        "</style>\n");
    Out(Format(
        "<defs><clipPath id=\"plot\"><rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/></clipPath></defs>\n",
        kLeftMargin, kPlotTop, m_g.plotWidth, m_g.plotHeight));
    Out(Format("<rect class=\"background\" x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n",
               m_g.width, m_g.height));
  }

  void Header() {
    const MidiSong& song = m_content.song;
    std::string title = m_content.logName + (m_content.midiName.empty() ? "  \xe2\x80\x94  notes as convert writes them"
                                                                        : "  +  " + m_content.midiName);
    // Microseconds in a minute over microseconds per quarter: 500000 gives 120. The header names
    // the first tempo and merely counts the others.
    double bpm = 60e6 / song.tempos.front().usPerQuarter;
    std::string tempo = "tempo " + ShortNumber(bpm) + " BPM";
    if (song.tempos.size() > 1) tempo += " (then " + std::to_string(song.tempos.size() - 1) + " changes)";
    // The power is a byte from the file, and shifting 1 by 32 or more would be undefined for an
    // int. Up to 8 the denominator is written out, so 3 gives "/8"; beyond that it stays a power.
    std::string time = song.beatUnitPower <= 8
                           ? std::to_string(song.beatsPerBar) + "/" + std::to_string(1 << song.beatUnitPower)
                           : std::to_string(song.beatsPerBar) + "/2^" + std::to_string(song.beatUnitPower);
    // Without a signature the song keeps its defaults, 4 and 2, which is why the grid then shows
    // 4/4.
    if (!song.hasTimeSignature) time = "no time signature (4/4 drawn)";
    std::string key = song.hasKeySignature ? KeyName(song.sharpsFlats, song.minor) : "no key signature";
    std::string program = song.program >= 0 ? "instrument " + std::to_string(song.program) : "no program change";
    const PitchLog& log = m_content.log;
    std::string lines = std::to_string(log.lineCount) + " lines (" + std::to_string(log.noteLines) + " note lines, " +
                        std::to_string(log.noSignalLines) + " no signal";
    if (log.invalidLines > 0) lines += ", " + std::to_string(log.invalidLines) + " unreadable";
    lines += ")";
    std::string notes = std::to_string(song.notes.size()) + (song.notes.size() == 1 ? " note" : " notes");
    const char* dot = "  \xc2\xb7  ";
    Out("<g class=\"header\">\n");
    Out("<text class=\"title\" x=\"16\" y=\"26\">" + EscapeXml(title) + "</text>\n");
    // The parts are joined first and escaped once; the UTF-8 dots between them pass through
    // EscapeXml unchanged.
    Out("<text class=\"details\" x=\"16\" y=\"46\">" +
        EscapeXml(tempo + dot + time + dot + key + dot + program + dot + lines + dot + notes) + "</text>\n");
    Out("<text class=\"settings\" x=\"16\" y=\"64\">" + EscapeXml(m_content.settingsText) + "</text>\n");
    Out("</g>\n");
  }

  void Legend() {
    // All samples share this baseline, and x moves on by a fixed step per entry, so a longer label
    // needs a larger step after it.
    double y = 84;
    double x = 16;
    Out("<g class=\"legend\">\n");
    Out(
        Format("<path d=\"M%.1f %.1f l10 -4 l10 3 l8 -2\" fill=\"none\" stroke=\"%s\" stroke-width=\"2\" "
               "stroke-linecap=\"round\"/>\n",
               x, y, kCurveColour));
    Out(Format("<text class=\"legend\" x=\"%.1f\" y=\"%.1f\">log pitch (stronger when louder)</text>\n", x + 34,
               y + 4));
    x += 240;
    Out(
        Format("<path d=\"M%.1f %.1f l28 0\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.2\" "
               "stroke-dasharray=\"3 2\"/>\n",
               x, y, kMutedColour));
    Out(Format("<text class=\"legend\" x=\"%.1f\" y=\"%.1f\">muted (below threshold or lowest note)</text>\n", x + 34,
               y + 4));
    x += 290;
    // The two samples use VelocityShade just as the bars do, so the legend follows a change of the
    // shades.
    Out(
        Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"13\" height=\"10\" fill=\"%s\" rx=\"2\"/>"
               "<rect x=\"%.1f\" y=\"%.1f\" width=\"13\" height=\"10\" fill=\"%s\" rx=\"2\"/>\n",
               x, y - 5, VelocityShade(40).c_str(), x + 15, y - 5, VelocityShade(120).c_str()));
    Out(Format("<text class=\"legend\" x=\"%.1f\" y=\"%.1f\">MIDI note (soft to loud)</text>\n", x + 34, y + 4));
    x += 190;
    Out(Format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3.5\" fill=\"%s\" stroke=\"#ffffff\" stroke-width=\"1\"/>\n", x + 8,
               y, kBendColour));
    Out(Format("<text class=\"legend\" x=\"%.1f\" y=\"%.1f\">pitch bend</text>\n", x + 20, y + 4));
    Out("</g>\n");
  }

  void Rows() {
    Out("<g class=\"rows\">\n");
    Out(Format("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"#fbfbfd\"/>\n", kLeftMargin, kPlotTop,
               m_g.plotWidth, m_g.plotHeight));
    // Labels thin out when rows grow too low to carry one each.
    int labelEvery = m_g.rowHeight >= 9 ? 1 : m_g.rowHeight >= 6 ? 2 : 12;
    // Goes from the top row down, with the same note numbers that RowTop expects.
    for (int note = m_g.highNote; note >= m_g.lowNote; --note) {
      double top = m_g.RowTop(note);
      if (IsSharpNote(note)) {
        Out(Format("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"#eef0f5\"/>\n", kLeftMargin, top,
                   m_g.plotWidth, m_g.rowHeight));
      }
      // Note numbers count semitones from a C, so multiples of 12 are the Cs: 48, 60, 72.
      bool isC = note % 12 == 0;
      // The line under each row; the octave's C gets a firmer one.
      Out(Format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"1\"/>\n",
                 kLeftMargin, top + m_g.rowHeight, m_g.PlotRight(), top + m_g.rowHeight, isC ? "#c3c8d4" : "#e6e8ee"));
      // Rows of 9 px or more are all labelled, and from 6 px every even note number is; below that
      // only the Cs are.
      bool labelled = labelEvery == 12 ? isC : (note % labelEvery == 0 || isC);
      if (labelled) {
        Out(Format("<text class=\"row-label%s\" x=\"%.2f\" y=\"%.2f\">%s</text>\n", isC ? " c" : "", kLeftMargin - 6,
                   top + m_g.rowHeight / 2, NoteName(note)));
        // A wide plot names its rows at its right end too, where the eye is then.
        if (m_g.plotWidth > kWideLabelledPlot) {
          Out(Format("<text class=\"row-label right%s\" x=\"%.2f\" y=\"%.2f\">%s</text>\n", isC ? " c" : "",
                     m_g.PlotRight() + 6, top + m_g.rowHeight / 2, NoteName(note)));
        }
      }
    }
    Out("</g>\n");
  }

  // Draws the bars, their numbers and, where there is room, the beats. Positions are counted in
  // beats and turned into seconds through the tempo map, so the spacing follows each tempo change.
  void BeatGrid() {
    const MidiSong& song = m_content.song;
    // A beat is one note of the signature's denominator.
    double beatTicks = song.ticksPerQuarter * 4.0 / std::ldexp(1.0, std::min(song.beatUnitPower, 30));
    // With 480 ticks per quarter a beat has 480 ticks in 4/4 and 240 in 6/8. A denominator so
    // large that a beat falls below one tick is replaced by the quarter note.
    if (beatTicks < 1) beatTicks = song.ticksPerQuarter;
    int beatsPerBar = song.beatsPerBar;
    std::uint32_t fastest = song.tempos.front().usPerQuarter;
    // Beats are closest together at the fastest tempo, so a spacing that suffices there suffices
    // in the whole piece.
    for (const TempoChange& change : song.tempos) fastest = std::min(fastest, change.usPerQuarter);
    double beatPx = beatTicks * fastest / 1e6 / song.ticksPerQuarter * m_g.pxPerSecond;
    bool drawBeats = beatPx >= kMinGridSpacing;
    double barPx = beatPx * std::max(beatsPerBar, 1);
    // Both strides are powers of two, and the one for numbers is at least as large, so each number
    // falls on a drawn bar line. Bars 3 px apart get a line every 2 bars and a number every 16.
    long long barStride = PowerOfTwoStride(barPx, kMinGridSpacing);
    long long numberStride = PowerOfTwoStride(barPx, 28);

    double endSeconds = (m_g.plotWidth) / m_g.pxPerSecond;
    Out("<g class=\"beat-grid\">\n");
    int drawn = 0;
    // Where beats are too close to draw, only the bars drawn are visited.
    if (!drawBeats && beatsPerBar <= 0) {
      // Nothing could be drawn here, and the step below would be 0, so the loop would stay at beat
      // 0 for ever.
      Out("</g>\n");
      return;
    }
    // Skips straight to the next bar that gets a line: with 4 beats and a stride of 2 that is
    // every eighth beat.
    long long beatStep = drawBeats ? 1 : beatsPerBar * barStride;
    for (long long beat = 0; drawn < kMaxGridLines && beat >= 0; beat += beatStep) {
      double tick = static_cast<double>(beat) * beatTicks;
      // Keeps the tick within what llround and the 64-bit tick can hold.
      if (tick > 1e18) break;  // far beyond any plot, and still a whole tick count
      double seconds = SecondsAtTick(song, static_cast<std::uint64_t>(std::llround(tick)));
      if (seconds > endSeconds) break;
      // A signature of 0 beats has no bar starts, so all its lines are beat lines without numbers.
      bool barStart = beatsPerBar > 0 && beat % beatsPerBar == 0;
      long long bar = beatsPerBar > 0 ? beat / beatsPerBar : 0;
      double x = m_g.X(seconds);
      if (barStart && bar % barStride == 0) {
        Out(
            Format("<line class=\"bar-line\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#b7bdca\" "
                   "stroke-width=\"1\"/>\n",
                   x, kPlotTop, x, m_g.PlotBottom()));
        if (bar % numberStride == 0) {
          Out(Format("<text class=\"bar-number\" x=\"%.2f\" y=\"%.2f\">%lld</text>\n", x, kPlotTop - 5, bar + 1));
        }
        ++drawn;
      } else if (drawBeats) {
        Out(
            Format("<line class=\"beat-line\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#e3e6ed\" "
                   "stroke-width=\"1\"/>\n",
                   x, kPlotTop, x, m_g.PlotBottom()));
        ++drawn;
      }
    }
    Out("</g>\n");
  }

  void SecondsAxis() {
    // 0.1, 0.2, 0.5, 1, 2, 5, 10, ... seconds: the first at least 64 px apart.
    double step = 0.1;
    // The factors 2, 2.5 and 2 repeat, which gives the series 1, 2, 5 in each decade. At 90 px per
    // second 0.5 s is 45 px, too close, so the step becomes 1 s; at 30 px it becomes 5 s.
    for (int i = 0; step * m_g.pxPerSecond < 64 && i < 900; ++i) step *= (i % 3 == 1) ? 2.5 : 2;
    double endSeconds = m_g.plotWidth / m_g.pxPerSecond;
    double baseline = m_g.PlotBottom();
    Out("<g class=\"seconds-axis\">\n");
    // Each mark is computed from its index, so rounding errors do not add up along the axis. The
    // small allowance keeps a mark that falls right at the end.
    for (long long i = 0; i * step <= endSeconds + 1e-9 && i < kMaxGridLines; ++i) {
      double seconds = i * step;
      double x = m_g.X(seconds);
      Out(Format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#8d95a5\" stroke-width=\"1\"/>\n", x,
                 baseline, x, baseline + 5));
      Out(Format("<text class=\"axis\" x=\"%.2f\" y=\"%.2f\">%s</text>\n", x, baseline + 18,
                 ShortNumber(seconds).c_str()));
    }
    Out(Format("<text class=\"axis\" x=\"%.2f\" y=\"%.2f\">seconds</text>\n", kLeftMargin + m_g.plotWidth / 2,
               baseline + 36));
    Out("</g>\n");
  }

  // Draws a rectangle per note with its exact ticks, velocity, channel and track as data
  // attributes and a tooltip in its title, then the bend dots.
  void Bars() {
    const MidiSong& song = m_content.song;
    Out("<g class=\"notes\">\n");
    for (const MidiNote& note : song.notes) {
      double start = SecondsAtTick(song, note.startTick);
      double end = SecondsAtTick(song, note.endTick);
      double x = m_g.X(start);
      // Very short notes, and those that end on the tick they start, still get 2 px.
      double width = std::max((end - start) * m_g.pxPerSecond, 2.0);
      // One pixel stays free above and below, so bars in neighbouring rows do not touch.
      double top = m_g.RowTop(note.note) + 1;
      double height = std::max(m_g.rowHeight - 2, 1.0);
      std::string bendAttribute = note.bent ? Format(" data-bend-cents=\"%d\"", note.bendCents) : "";
      std::string tooltip = std::string(NoteName(note.note)) + " (" + std::to_string(note.note) + "), velocity " +
                            std::to_string(note.velocity) + ", " + Format("%.2f", start) + " to " +
                            Format("%.2f", end) + " s, ticks " + std::to_string(note.startTick) + " to " +
                            std::to_string(note.endTick);
      if (note.bent) tooltip += Format(", bend %+d cents", note.bendCents);
      Out(Format("<rect class=\"note%s\" x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" rx=\"2\" fill=\"%s\" "
                 "stroke=\"#173d8c\" stroke-opacity=\"0.55\" stroke-width=\"0.8\"",
                 note.bent ? " bent" : "", x, top, width, height, VelocityShade(note.velocity).c_str()) +
          Format(" data-note=\"%d\" data-start=\"%llu\" data-end=\"%llu\" data-velocity=\"%d\" data-channel=\"%d\" "
                 "data-track=\"%d\"",
                 note.note, static_cast<unsigned long long>(note.startTick),
                 static_cast<unsigned long long>(note.endTick), note.velocity, note.channel, note.track) +
          bendAttribute + "><title>" + EscapeXml(tooltip) + "</title></rect>\n");
    }
    // Bend marks go over every bar: a dot at the note's start, at the pitch the bend reaches.
    for (const MidiNote& note : song.notes) {
      if (!note.bent) continue;
      // The dot leaves the centre of the row by the bend: -25 cents in a row of 16 px puts it 4 px
      // lower.
      double y = m_g.PitchY(note.note * 100.0 + note.bendCents);
      Out(
          Format("<circle class=\"bend\" cx=\"%.3f\" cy=\"%.3f\" r=\"3\" fill=\"%s\" stroke=\"#ffffff\" "
                 "stroke-width=\"1\" data-note=\"%d\" data-start=\"%llu\"/>\n",
                 m_g.X(SecondsAtTick(song, note.startTick)), y, kBendColour, note.note,
                 static_cast<unsigned long long>(note.startTick)));
    }
    Out("</g>\n");
  }

  struct CurvePoint {
    double x = 0;
    double y = 0;
    // From 0 to 1, as LoudnessOf gives it; sets the opacity and the width of the stroke.
    double loudness = 0;
    bool muted = false;
  };

  // One run of note lines between two gaps, drawn as paths that change style
  // where the level or the muting changes.
  void CurveRun(const std::vector<CurvePoint>& run) {
    if (run.empty()) return;
    // A single point has no segment to stroke, so it becomes a small dot.
    if (run.size() == 1) {
      const CurvePoint& point = run.front();
      Out(Format("<circle class=\"%s\" cx=\"%.2f\" cy=\"%.2f\" r=\"1.6\" fill=\"%s\" fill-opacity=\"%.2f\"/>\n",
                 point.muted ? "pitch muted" : "pitch", point.x, point.y, point.muted ? kMutedColour : kCurveColour,
                 point.muted ? 0.8 : 0.3 + 0.7 * point.loudness));
      return;
    }
    std::string path;
    int openStyle = -1;
    // Writes out the path collected so far in the style it was opened with and empties it. The
    // first call finds no path and does nothing.
    auto close = [&] {
      if (path.empty()) return;
      bool muted = openStyle < 0 || openStyle == 100;
      if (muted) {
        Out("<path class=\"pitch muted\" d=\"" + path + "\" fill=\"none\" stroke=\"" + kMutedColour +
            "\" stroke-width=\"1.1\" stroke-dasharray=\"3 2\" stroke-linejoin=\"round\"/>\n");
      } else {
        // Turns the style number, 0 to 5, back into a strength from 0 to 1.
        double loudness = openStyle / 5.0;
        // A pale casing keeps the curve legible where it crosses a bar.
        Out("<path class=\"casing\" d=\"" + path + "\" fill=\"none\" stroke=\"#ffffff\"" +
            Format(" stroke-opacity=\"%.2f\" stroke-width=\"%.2f\"", 0.25 + 0.45 * loudness, 3.2 + 1.2 * loudness) +
            " stroke-linejoin=\"round\" stroke-linecap=\"round\"/>\n");
        Out("<path class=\"pitch\" d=\"" + path + "\" fill=\"none\" stroke=\"" + kCurveColour +
            Format("\" stroke-opacity=\"%.2f\" stroke-width=\"%.2f\"", 0.3 + 0.7 * loudness, 1.2 + 1.2 * loudness) +
            " stroke-linejoin=\"round\" stroke-linecap=\"round\"/>\n");
      }
      path.clear();
    };
    for (std::size_t i = 1; i < run.size(); ++i) {
      // A segment takes its style from both its ends: loudness 0.5 and 0.7 average 0.6, which is
      // style 3, while one muted end makes the whole segment muted.
      const CurvePoint& from = run[i - 1];
      const CurvePoint& to = run[i];
      // Six strengths of curve, and 100 for muted.
      int style = (from.muted || to.muted) ? 100 : static_cast<int>(std::lround((from.loudness + to.loudness) / 2 * 5));
      if (style != openStyle) {
        close();
        openStyle = style;
        // The new path starts at the point where the old one ended, so a change of style leaves no
        // gap in the curve.
        path = Format("M%.2f %.2f", from.x, from.y);
      }
      path += Format("L%.2f %.2f", to.x, to.y);
    }
    close();
  }

  // Where many lines fall into one column of the picture, only those that
  // shape it are kept: the first, the highest, the lowest and the last of
  // every half pixel, so a long log stays a picture of bounded size.
  static std::vector<CurvePoint> Thinned(const std::vector<CurvePoint>& run) {
    std::vector<CurvePoint> kept;
    std::size_t start = 0;
    while (start < run.size()) {
      // With columns of 0.5 px, x = 100.30 and x = 100.49 both fall into column 200.
      double column = std::floor(run[start].x / kThinningColumnPx);
      std::size_t end = start + 1;
      while (end < run.size() && std::floor(run[end].x / kThinningColumnPx) == column) ++end;
      if (end - start <= 4) {
        kept.insert(kept.end(), run.begin() + static_cast<std::ptrdiff_t>(start),
                    run.begin() + static_cast<std::ptrdiff_t>(end));
      } else {
        std::size_t highest = start, lowest = start;
        for (std::size_t i = start; i < end; ++i) {
          // A smaller y is higher in the picture, hence the comparison that looks reversed.
          if (run[i].y < run[highest].y) highest = i;
          if (run[i].y > run[lowest].y) lowest = i;
        }
        // The picks are in the order of the log, so the curve does not run backwards within a
        // column.
        std::size_t picks[4] = {start, std::min(highest, lowest), std::max(highest, lowest), end - 1};
        for (std::size_t k = 0; k < 4; ++k) {
          // As the picks never decrease, equal ones are neighbours, and this test is enough to
          // avoid drawing a point twice, such as a first point that is also the highest.
          if (k == 0 || picks[k] != picks[k - 1]) kept.push_back(run[picks[k]]);
        }
      }
      start = end;
    }
    return kept;
  }

  // Gathers note lines into runs and draws a run at each break. Information lines neither add a
  // point nor end a run.
  void Curve() {
    Out("<g class=\"pitch-curve\">\n");
    std::vector<CurvePoint> run;
    for (const LogLine& line : m_content.log.lines) {
      if (line.kind == LogLineKind::kNote) {
        CurvePoint point;
        // Log times are centiseconds from the log's own stamps and do not pass through the tempo
        // map.
        point.x = m_g.X(line.timeCs / 100.0);
        point.y = m_g.PitchY(line.note * 100.0 + line.cents);
        point.loudness = LoudnessOf(line.levelDb);
        point.muted = IsMuted(line, m_content);
        run.push_back(point);
      } else if (line.kind == LogLineKind::kNoSignal || line.kind == LogLineKind::kInvalid) {
        // The host heard nothing here: the curve breaks.
        CurveRun(Thinned(run));
        run.clear();
      }
    }
    // The last run has no break behind it and is drawn here.
    CurveRun(Thinned(run));
    Out("</g>\n");
  }

  const PianoRollContent& m_content;
  const Geometry& m_g;
  std::string m_svg;
};

}  // namespace

// Makes any byte string fit for XML text and for quoted attributes: markup characters become
// entities, and whatever XML or UTF-8 does not allow becomes a question mark.
std::string EscapeXml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          // XML 1.0 forbids most control characters even as references. Tabs and line breaks,
          // which it allows, are replaced as well, so the result stays on one line.
          out += (byte < 0x20 || byte == 0x7F) ? '?' : static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    // A UTF-8 sequence passes only whole and in its shortest form.
    std::size_t length = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 && byte < 0xE0 ? 2 : 0;
    // Bytes from 0xF5 up passed the 0xE0 test above, but they start no valid sequence.
    if (byte >= 0xF5) length = 0;
    // A length of 0 marks a byte that cannot lead, such as a stray continuation byte; the second
    // test refuses a sequence cut off by the end of the text.
    bool valid = length > 0 && i + length <= text.size();
    // Takes the payload bits of the lead byte, and the loop adds six from each byte that follows:
    // 0xC2 0xB7 gives 2 * 64 + 0x37 = 0xB7.
    std::uint32_t codePoint = length == 2 ? byte & 0x1Fu : length == 3 ? byte & 0x0Fu : byte & 0x07u;
    for (std::size_t k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    if (valid) {
      // Overlong forms of two bytes need no test here, since lead bytes below 0xC2 were already
      // refused.
      bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
      bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
      bool notCharacter = codePoint == 0xFFFE || codePoint == 0xFFFF || codePoint > 0x10FFFF;
      valid = !overlong && !surrogate && !notCharacter;
    }
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += '?';
      // Moves on by one byte only, so a valid character right after a broken sequence is still
      // found.
      ++i;
    }
  }
  return out;
}

std::string RenderPianoRoll(const PianoRollContent& content) {
  // Kept in a local variable because the builder refers to it until Build returns.
  Geometry geometry = Measure(content);
  return SvgBuilder(content, geometry).Build();
}
