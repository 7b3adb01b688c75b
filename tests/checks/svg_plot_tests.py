"""The monitor's SVG plot as a reader of the file sees it: no label runs into another or off the
picture, ticks sit on round values, the axes say their units, the title says what run it shows
(by the names the JSON gives) and the stream's verdict, and the overflow bar says what it holds. A label is taken as 0.6 em wide per character and 1 em
high, its anchor as written."""

import json
import math
import os
import re
import subprocess
import xml.etree.ElementTree as ET

import pytest

SVG = "{http://www.w3.org/2000/svg}"


def spread(low, high, n):
    """n intervals evenly over [low, high), in a shuffled order."""
    return [low + (high - low) * ((i * 7919) % n) / n for i in range(n)]


def long_tail():
    # A narrow body and a thousand stalls thinning out up to 15 ms.
    return spread(9990, 10010, 99000) + [10010 + 5000 * (i / 1000) ** 3 for i in range(1000)]


LONG_PATH = "/opt/" + "very-long-folder-name/" * 8 + "libsineblocks.so.1"

# A stream that failed, as run_report::stream_verdict words it.
FAILED = "FAILED (3 mismatched; the record was inconsistent 18446744073709551615 times)"

# name, run, intervals, words the title holds (the pacing as the JSON names it, and the stream's
# verdict), the unit of the interval axis, a log count axis, intervals in the overflow bar.
CASES = [
    ("back to back", dict(period_us=0, steady=False, realtime=None),
     spread(10, 60, 20000), ["back to back", ": ok, 0 missed"], "µs", False, 0),
    ("1 ms relative", dict(period_us=1000, steady=False, realtime=True, missed=12),
     spread(950, 1050, 5000), ["period 1 ms", "relative pacing", "real-time worker",
                               ": ok, 12 missed"], "ms", False, 0),
    ("10 ms steady, long tail", dict(period_us=10000, steady=True, realtime=None,
                                     library_path=LONG_PATH, jumps=1),
     long_tail(), ["period 10 ms", "steady pacing", ": ok, 0 missed, 1 jump"], "ms", True, None),
    ("stalls beyond the bins, failed", dict(period_us=5000, steady=False, realtime=False,
                                            verdict=FAILED, missed=18446744073709551615),
     spread(4900, 5100, 5000) + [40000, 60000, 250000],
     ["period 5 ms", "relative pacing", "real-time refused",
      f": {FAILED}, 18446744073709551615 missed"], "ms", False, 3),
    ("2 s, every interval alike", dict(period_us=2000000, steady=True, realtime=None, jumps=0),
     [2000000.0] * 50, ["period 2 s", "steady pacing", "0 jumps"], "s", False, 0),
]


def plot(run, intervals):
    described = dict(elapsed_s=3.0, library_version="1.2.0",
                     library_path="/usr/lib/libsineblocks.so.1", intervals_us=intervals,
                     verdict="ok", missed=0, jumps=None)
    described.update(run)
    svg = subprocess.run([os.environ["SVG_PLOT_WRITER"]], input=json.dumps(described),
                         capture_output=True, text=True, check=True).stdout
    return ET.fromstring(svg)


def texts(root):
    """Every text element with the font size it is drawn at."""
    found = []

    def walk(element, size):
        size = float(element.get("font-size", size))
        if element.tag == SVG + "text":
            found.append((element, size))
        for child in element:
            walk(child, size)

    walk(root, 16)
    return found


def box(element, size):
    """(left, top, right, bottom) of a text, turned a quarter left when it says so."""
    x, y = float(element.get("x")), float(element.get("y"))
    width = 0.6 * size * len(element.text)
    start = {"start": 0, "middle": -width / 2, "end": -width}[element.get("text-anchor", "start")]
    turned = element.get("transform")
    if turned is None:
        return (x + start, y - 0.8 * size, x + start + width, y + 0.2 * size)
    assert turned == f"rotate(-90 {element.get('x')} {element.get('y')})", turned
    return (x - 0.8 * size, y - start - width, x + 0.2 * size, y - start)


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def panel(root, name):
    (found,) = [g for g in root.iter(SVG + "g") if g.get("class") == name]
    return found


def labelled(group, cls):
    return [t for t in group.iter(SVG + "text") if t.get("class") == cls]


def value(label):
    return float(label.text.replace("\u2212", "-"))


def x_of_value(ticks, wanted):
    """Where `wanted` falls on an axis, from its first and last tick labels."""
    (x0, v0), (x1, v1) = [(float(t.get("x")), value(t)) for t in (ticks[0], ticks[-1])]
    return x0 + (x1 - x0) * (wanted - v0) / (v1 - v0)


def assert_round_steps(ticks):
    assert not any(re.fullmatch("\u2212[0.]+", t.text) for t in ticks), "a label of minus zero"
    values = [value(t) for t in ticks]
    assert len(values) >= 2, values
    steps = [b - a for a, b in zip(values, values[1:])]
    assert max(steps) - min(steps) < 1e-9 * max(abs(v) for v in values) + 1e-9, values
    mantissa = steps[0] / 10 ** math.floor(math.log10(steps[0]))
    assert min(abs(mantissa - m) for m in (1, 2, 5)) < 1e-6, values
    positions = [float(t.get("x" if t.get("class") == "tick-x" else "y")) for t in ticks]
    gaps = [b - a for a, b in zip(positions, positions[1:])]
    assert max(gaps) - min(gaps) < 0.05, positions


UNIT_US = {"µs": 1, "ms": 1e3, "s": 1e6}


@pytest.mark.parametrize("name,run,intervals,words,unit,log,overflow", CASES,
                         ids=[c[0] for c in CASES])
def test_plot(name, run, intervals, words, unit, log, overflow):
    root = plot(run, intervals)
    width, height = float(root.get("width")), float(root.get("height"))

    boxes = [(t.text, box(t, size)) for t, size in texts(root)]
    for i, (text, b) in enumerate(boxes):
        assert 0 <= b[0] and b[2] <= width and 0 <= b[1] and b[3] <= height, (text, b)
        for other, c in boxes[i + 1:]:
            assert not overlap(b, c), (text, other)

    (title,) = [t for t, _ in texts(root) if t.get("class") == "title"]
    for word in words:
        assert word in title.text, title.text
    (subtitle,) = [t for t, _ in texts(root) if t.get("class") == "subtitle"]
    assert subtitle.text.startswith("library 1.2.0: "), subtitle.text

    wave, hist = panel(root, "waveform"), panel(root, "histogram")
    assert [t.text for t in labelled(wave, "axis-title")] == ["value", "sample index in the block"]
    x_title, y_title = (t.text for t in reversed(labelled(hist, "axis-title")))
    # The monitor's own readings, not the worker's publications.
    assert x_title == f"time between the monitor's receipts of consecutive blocks ({unit})"
    (heading,) = labelled(hist, "panel-title")
    assert heading.text.startswith("Time between the monitor's receipts of consecutive blocks: "
                                   f"{len(intervals)}, in bins of "), heading.text
    assert y_title == ("intervals per bin (log scale)" if log else "intervals per bin")

    for group in (wave, hist):
        assert_round_steps(labelled(group, "tick-x"))
    assert_round_steps(labelled(wave, "tick-y"))
    assert [value(t) for t in labelled(wave, "tick-y")][::len(labelled(wave, "tick-y")) - 1] == \
        [-1, 1]
    counts = [value(t) for t in labelled(hist, "tick-y")]
    if log:
        assert counts == [10 ** d for d in range(len(counts))] and len(counts) >= 3, counts
    else:
        assert_round_steps(labelled(hist, "tick-y"))
        assert counts[0] == 0, counts

    x_ticks = labelled(hist, "tick-x")
    beyond = sum(v > value(x_ticks[-1]) * UNIT_US[unit] for v in intervals)
    assert overflow is None or beyond == overflow
    notes = [t.text for t in labelled(hist, "legend") if "beyond" in t.text]
    bars = [r for r in hist.iter(SVG + "rect") if r.get("class") == "overflow"]
    if beyond:
        (note,) = notes
        found = re.fullmatch(rf"{beyond} intervals? beyond {x_ticks[-1].text} {unit}, the longest "
                             r"([0-9.]+) (µs|ms|s)", note)
        assert found, note
        longest = float(found[1]) * UNIT_US[found[2]]
        assert abs(longest - max(intervals)) <= 0.005 * max(intervals), note
        assert len(bars) == 1
    else:
        assert not notes and not bars

    red = [line for line in hist.iter(SVG + "line") if line.get("stroke") == "red"]
    if run["period_us"] > 0:
        (line,) = red
        expected = x_of_value(x_ticks, run["period_us"] / UNIT_US[unit])
        assert abs(float(line.get("x1")) - expected) < 0.5, (line.get("x1"), expected)
    else:
        assert not red
