#!/usr/bin/python3
"""`zelqmidi show LOG MIDI`: the picture holds one bar per note that mido
reads from the MIDI file, at its place on the time and pitch axes, and the
log's pitch curve with its gaps and muted lines."""
import os
import re
import unittest

import mido

import show_support as support
from show_support import SVG


def conductor(tempo_bpm=100, numerator=4, denominator=4, key="C"):
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(tempo_bpm), time=0))
    track.append(mido.MetaMessage("key_signature", key=key, time=0))
    track.append(mido.MetaMessage("time_signature", numerator=numerator, denominator=denominator, time=0))
    return track


def note_track(events, channel=1, program=0):
    """events: (delta, kind, note or bend, velocity) with kind on/off/bend."""
    track = mido.MidiTrack()
    track.append(mido.Message("program_change", channel=channel, program=program, time=0))
    for delta, kind, value, velocity in events:
        if kind == "on":
            track.append(mido.Message("note_on", channel=channel, note=value, velocity=velocity, time=delta))
        elif kind == "off":
            track.append(mido.Message("note_off", channel=channel, note=value, velocity=0, time=delta))
        else:
            track.append(mido.Message("pitchwheel", channel=channel, pitch=value, time=delta))
    return track


def save(path, tracks, ticks_per_beat=192, midi_type=1):
    midi = mido.MidiFile(type=midi_type, ticks_per_beat=ticks_per_beat)
    midi.tracks.extend(tracks)
    midi.save(path)


PHRASE = [(57, 40), (59, 40), (60, 60), (None, 30), (62, 40), (60, 80)]


class ShowPictures(support.PrivateDirTest, support.PictureChecks):
    def picture(self, midi_tracks, *flags, ticks_per_beat=192, midi_type=1, phrase=PHRASE):
        log = self.path("take.log")
        support.write_log(log, support.melody_lines(phrase))
        midi = self.path("take.mid")
        save(midi, midi_tracks, ticks_per_beat, midi_type)
        svg = self.path("take.svg")
        self.show(*flags, log, midi, "-o", svg)
        return svg, midi

    def test_notes_as_the_library_writes_them(self):
        # Channel 1, bends before some notes, a last note-on without its note-off.
        events = [(48, "bend", 1023, 0), (0, "on", 57, 80), (96, "off", 57, 0), (0, "on", 59, 70),
                  (96, "off", 59, 0), (0, "bend", -1024, 0), (0, "on", 60, 110), (144, "off", 60, 0),
                  (96, "on", 62, 30), (96, "off", 62, 0), (0, "on", 60, 120), (192, "off", 60, 0),
                  (48, "on", 64, 1)]
        svg, midi = self.picture([conductor(), note_track(events)])
        root = self.assert_bars_match_midi(svg, midi)
        self.assertEqual(len(support.bars(root)), 6)
        bent = [bar for bar in support.bars(root) if "bent" in bar.get("class").split()]
        self.assertEqual([(bar.get("data-note"), bar.get("data-bend-cents")) for bar in bent],
                         [("57", "25"), ("60", "-25")])
        marks = [mark for mark in root.iter(SVG + "circle") if mark.get("class") == "bend"]
        self.assertEqual(len(marks), 2)
        # Louder notes are drawn in a deeper shade.
        shade = {int(bar.get("data-velocity")): sum(int(bar.get("fill")[i:i + 2], 16) for i in (1, 3, 5))
                 for bar in support.bars(root)}
        self.assertGreater(shade[30], shade[80])
        self.assertGreater(shade[80], shade[120])

    def test_tempo_changes_two_tracks_and_another_division(self):
        head = conductor(tempo_bpm=120, numerator=6, denominator=8, key="Bb")
        head.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(60), time=1920))
        lead = note_track([(0, "on", 60, 90), (960, "off", 60, 0), (0, "on", 64, 90), (1920, "on", 64, 0),
                           (480, "on", 67, 50), (480, "off", 67, 0)], channel=0)
        bass = note_track([(0, "on", 48, 60), (1920, "off", 48, 0), (0, "on", 50, 60), (1920, "off", 50, 0)],
                          channel=3, program=32)
        svg, midi = self.picture([head, lead, bass], ticks_per_beat=480)
        root = self.assert_bars_match_midi(svg, midi)
        header = " ".join(support.texts(root))
        self.assertIn("6/8", header)
        self.assertIn("Bb major", header)
        self.assertIn("tempo 120 BPM (then 1 changes)", header)

    def test_format_0_with_running_status_and_velocity_0_note_offs(self):
        track = conductor()
        for delta, note, velocity in [(0, 57, 64), (96, 57, 0), (0, 60, 64), (96, 60, 0), (96, 57, 100),
                                      (48, 57, 100), (48, 57, 0)]:
            track.append(mido.Message("note_on", channel=1, note=note, velocity=velocity, time=delta))
        svg, midi = self.picture([track], midi_type=0)
        root = self.assert_bars_match_midi(svg, midi)
        # A second note-on of a sounding key ends the first one there.
        self.assertEqual(sorted((bar.get("data-start"), bar.get("data-end")) for bar in support.bars(root)
                                if bar.get("data-note") == "57"),
                         [("0", "96"), ("288", "336"), ("336", "384")])

    def test_rows_fit_the_data_and_carry_note_names(self):
        svg, midi = self.picture([conductor(), note_track([(0, "on", 57, 80), (192, "off", 57, 0)])],
                                 phrase=[(52, 40), (None, 20), (69, 40)])
        root = support.read_svg(svg)
        top, bottom = int(root.get("data-top-note")), int(root.get("data-bottom-note"))
        self.assertEqual((bottom, top), (52 - 2, 69 + 2))
        labels = [text.text for text in root.iter(SVG + "text") if "row-label" in text.get("class", "")]
        self.assertEqual(labels, [support.note_name(note) for note in range(top, bottom - 1, -1)])
        self.assertIn("A4", labels)
        self.assertIn("C5", labels)
        self.assertIn("F4#", labels)

    def test_beat_grid_and_bar_lines_follow_tempo_and_time_signature(self):
        svg, midi = self.picture([conductor(tempo_bpm=100, numerator=3, denominator=4),
                                  note_track([(0, "on", 57, 80), (192 * 9, "off", 57, 0)])])
        root = support.read_svg(svg)
        origin = float(root.get("data-origin-x"))
        px_per_second = float(root.get("data-px-per-second"))
        bar_lines = [float(line.get("x1")) for line in root.iter(SVG + "line") if line.get("class") == "bar-line"]
        beat_lines = [float(line.get("x1")) for line in root.iter(SVG + "line") if line.get("class") == "beat-line"]
        # A quarter lasts 0.6 s at 100 BPM; a bar of 3/4 lasts 1.8 s.
        for k, x in enumerate(bar_lines):
            self.assertAlmostEqual(x, origin + k * 1.8 * px_per_second, delta=0.01)
        for x in beat_lines:
            beats = (x - origin) / (0.6 * px_per_second)
            self.assertAlmostEqual(beats, round(beats), delta=0.001)
            self.assertNotEqual(round(beats) % 3, 0, "a beat line on a bar line")
        # Every beat across the plot has its line.
        frame = next(rect for rect in root.iter(SVG + "rect") if rect.get("class") == "frame")
        plot_seconds = float(frame.get("width")) / px_per_second
        self.assertEqual(len(bar_lines) + len(beat_lines), int(plot_seconds / 0.6) + 1)
        self.assertGreaterEqual(len(bar_lines), 3)

    def test_curve_breaks_at_no_signal_and_mutes_quiet_and_low_lines(self):
        lines = [support.note_line(10 + 5 * k, 57, level=-10) for k in range(8)]          # loud
        lines += [support.info_line(50), support.info_line(55)]                              # gap
        lines += [support.note_line(60 + 5 * k, 60, level=-35) for k in range(8)]          # soft
        lines += [support.note_line(100 + 5 * k, 60, level=-45) for k in range(4)]         # below -40 dB
        lines += [support.info_line(120)]                                                   # gap
        lines += [support.note_line(125 + 5 * k, 38, level=-20) for k in range(4)]         # below E3
        log = self.path("take.log")
        support.write_log(log, lines)
        midi = self.path("take.mid")
        save(midi, [conductor(), note_track([(48, "on", 57, 100), (144, "off", 57, 0)])])
        svg = self.path("take.svg")
        self.show(log, midi, "-o", svg)
        root = support.read_svg(svg)
        origin = float(root.get("data-origin-x"))
        px_per_second = float(root.get("data-px-per-second"))
        curve = next(group for group in root.iter(SVG + "g") if group.get("class") == "pitch-curve")

        def x_of(cs):
            return origin + cs / 100 * px_per_second

        def xs(path):
            return [float(x) for x in re.findall(r"[ML](-?[\d.]+) ", path.get("d"))]

        plain = [path for path in curve if path.get("class") == "pitch"]
        muted = [path for path in curve if path.get("class") == "pitch muted"]
        for path in plain + muted:
            for gap_cs in (50, 55, 120):
                self.assertFalse(min(xs(path)) < x_of(gap_cs) < max(xs(path)), f"a path spans the gap at {gap_cs}")
        # The muted paths cover exactly the lines below the threshold or the lowest note.
        muted_x = sorted(x for path in muted for x in xs(path))
        self.assertAlmostEqual(muted_x[0], x_of(95), delta=0.01)  # the segment into the first quiet line
        self.assertAlmostEqual(muted_x[-1], x_of(140), delta=0.01)
        for path in plain:
            self.assertLessEqual(max(xs(path)), x_of(95) + 0.01)
        # Louder lines are drawn stronger.
        loud = [float(path.get("stroke-opacity")) for path in plain if max(xs(path)) <= x_of(45) + 0.01]
        soft = [float(path.get("stroke-opacity")) for path in plain if min(xs(path)) >= x_of(60) - 0.01]
        self.assertTrue(loud and soft)
        self.assertGreater(min(loud), max(soft))

    def test_header_names_files_settings_and_counts(self):
        svg, midi = self.picture([conductor(key="Em"), note_track([(0, "on", 57, 80), (192, "off", 57, 0)])],
                                 "--threshold", "-30", "--lowest", "C3#", "--tolerance", "15")
        header = support.texts(support.read_svg(svg))
        text = " ".join(header)
        for expected in ("take.log", "take.mid", "tempo 100 BPM", "4/4", "E minor (1#)", "instrument 0",
                         "threshold -30 dB", "lowest note C3#", "1 note"):
            self.assertIn(expected, text)
        # The MIDI file is given: the settings that would shape a conversion played no part.
        self.assertNotIn("tolerance", text)
        self.assertNotIn("bends", text)
        lines = support.melody_lines(PHRASE)
        self.assertIn(f"{len(lines) + 1} lines ({len(lines) - 6} note lines, 6 no signal)", text)

    def test_odd_file_names_keep_the_picture_well_formed(self):
        name = os.fsencode(self.dir) + b"/a&b <c> \"d\" \xff\xfe.log"
        support.write_log(name, support.melody_lines(PHRASE))
        midi = self.path("x.mid")
        save(midi, [conductor(), note_track([(0, "on", 57, 80), (192, "off", 57, 0)])])
        svg = self.path("odd.svg")
        self.show(os.fsdecode(name), midi, "-o", svg)
        root = support.read_svg(svg)
        self.assertIn("a&b <c> \"d\" ??.log", " ".join(support.texts(root)))

    def test_extreme_files_stay_drawable(self):
        # Longest deltas, slowest tempo, one tick per quarter, a signature of 255/2^255.
        cases = [
            ("slow and long", 1, [0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x58, 0x04, 0xFF, 0xFF, 0x18,
                                  0x08, 0x00, 0x91, 0x39, 0x50, 0xFF, 0xFF, 0xFF, 0x7F, 0x81, 0x39, 0x00,
                                  0xFF, 0xFF, 0xFF, 0x7F, 0x91, 0x3C, 0x50, 0x00, 0xFF, 0x2F, 0x00]),
            ("fast and fine", 0x7FFF, [0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x01, 0x00, 0xFF, 0x58, 0x04, 0x00, 0x00,
                                       0x18, 0x08, 0x00, 0x91, 0x00, 0x01, 0x01, 0x81, 0x00, 0x00,
                                       0x00, 0x91, 0x7F, 0x7F, 0x00, 0xFF, 0x2F, 0x00]),
        ]
        log = self.path("take.log")
        support.write_log(log, support.melody_lines(PHRASE))
        for name, division, events in cases:
            with self.subTest(name):
                midi = self.path("extreme.mid")
                with open(midi, "wb") as out:
                    out.write(b"MThd\x00\x00\x00\x06\x00\x00\x00\x01" + division.to_bytes(2, "big") +
                              b"MTrk" + len(events).to_bytes(4, "big") + bytes(events))
                svg = self.path("extreme.svg")
                self.show(log, midi, "-o", svg)
                root = self.assert_bars_match_midi(svg, midi)
                self.assertLessEqual(float(root.get("width")), 6200)
                self.assertLess(len(list(root.iter())), 20000)

    def test_picture_is_self_contained(self):
        svg, _ = self.picture([conductor(), note_track([(0, "on", 57, 80), (192, "off", 57, 0)])])
        with open(svg, encoding="utf-8") as picture:
            text = picture.read()
        for forbidden in ("<script", "href", "<image", "@import", "<foreignObject", "url(http", "url(file"):
            self.assertNotIn(forbidden, text)
        self.assertEqual(re.findall(r"url\(([^)]*)\)", text), ["#plot"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
