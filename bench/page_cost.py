#!/usr/bin/python3
"""Times the page, zelmar.html opened from disk, in each browser engine that the tests drive (tests/engines.py),
against the native build and against the page's floor, all open side by side and run alternately, a round at a
time, so that each ratio is taken within a round:
- the loop: the time per term that the page reports, the native build's, and the floor's (the same loop compiled
  plain by em++ with the program's flags, bench/reference-loop.cpp, in a worker of a page of its own, in the same
  engine); the page's size and the time from opening it to its first question;
- heavy output, a progress line every term for LINES terms: the time the page reports, the native build's at a
  terminal that tmux emulates, of as many rows and columns as the page's terminal, and the terminal's alone (a
  terminal of the page's, given the same lines in chunks as the page gives them, until it has taken them and drawn
  the next frame); then, in a run stopped by Ctrl-C 3 s after it starts, the time from Ctrl-C to the end shown on
  the screen, and the whole browser's memory (its processes' proportional set sizes added up) with the page at its
  question and at its peak during the run, sampled in that run so that the timed runs go unwatched.
Usage, from the source directory with build/ and build-wasm32-emscripten/ built with -DBUILD_TESTING=ON (Debian's
Python, which has Selenium, and tmux): /usr/bin/python3 bench/page_cost.py [TERMS] [ROUNDS] [LINES] [ENGINE...]"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from browser_test import CTRL_C_CLOCK, SCREEN  # noqa: E402
from engines import ENGINES, Keys  # noqa: E402
from results import recording  # noqa: E402

terms = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
lines = int(sys.argv[3]) if len(sys.argv) > 3 else 300_000
chosen = sys.argv[4:] or list(ENGINES)
page = os.path.abspath("build-wasm32-emscripten/zelmar.html")
elapsed = re.compile(r"Time elapsed: ([0-9.e+-]+)")

# The floor's page: the plain loop's program, its arguments X and TERMS from the address, run in a worker as the
# page runs the program, and what it prints put on the page.
with open("build-wasm32-emscripten/bench/zelmar_floor.js") as f:
    floor_js = f.read()
floor_folder = tempfile.TemporaryDirectory(prefix="zelmar-floor-")  # removed as the script ends
floor_page = os.path.join(floor_folder.name, "floor.html")
with open(floor_page, "w") as f:
    f.write(f"""<!DOCTYPE html><meta charset="utf-8"><title>floor</title><pre id="out"></pre>
<script type="text/plain" id="floor">{floor_js}</script><script>
const out = document.getElementById("out"), program = document.getElementById("floor").textContent;
const start = `var Module = {{ arguments: ["1", "${{location.hash.slice(1)}}"], print: (text) => postMessage(text) }};`;
new Worker(URL.createObjectURL(new Blob([start, program]))).onmessage = ({{ data }}) => {{ out.textContent += data + "\\n"; }};
</script>""")
FLOOR = "return document.getElementById('out').textContent"
# A terminal of the page's, of its size and with its settings but the looks, given LINES lines in chunks of 64 KiB, at
# most four taken at a time (as the page holds at most 256 KiB not yet shown): the seconds until it has taken them
# all and drawn the next frame.
TERMINAL_ALONE = """const [columns, rows, lines] = arguments, box = document.createElement("div");
document.body.prepend(box);
const term = new Terminal({ cols: columns, rows, convertEol: true, screenReaderMode: true, scrollback: 1000,
  minimumContrastRatio: 4.5 });
term.open(box);
let text = ""; for (let n = 0; n < lines; n++) text += n + "\\n";
const began = performance.now();
return new Promise((done) => { let at = 0, taking = 0;
  const more = () => { for (; taking < 4 && at < text.length; at += 1 << 16, taking++) term.write(text.slice(at, at + (1 << 16)),
    () => { taking--; if (at < text.length) more(); else if (taking === 0) requestAnimationFrame(finish); }); };
  const finish = () => { const took = performance.now() - began; term.dispose(); box.remove(); done(took / 1000); };
  more(); });"""
# The page's terminal's size, as its screen's rows and the width of its screen over a cell's.
SIZE = """const measure = document.querySelector('.xterm-char-measure-element');
const cell = measure.getBoundingClientRect().width / measure.textContent.length;
return [Math.round(document.querySelector('.xterm-screen').getBoundingClientRect().width / cell),
  document.querySelectorAll('.xterm-rows > div').length]"""


def until(condition, pause=0.02):
    while not condition():
        time.sleep(pause)


def reported(read, pause=0.02):
    """The seconds in the "Time elapsed" line of the text that read() gives, once it gives one."""
    while not (found := elapsed.search(read())):
        time.sleep(pause)
    return float(found.group(1))


def screen(engine):
    return engine.run(SCREEN)


def opened(engine):
    """The page opened afresh at its first question; the seconds that took."""
    began = time.monotonic()
    engine.get("file://" + page)
    until(lambda: "approximation?" in screen(engine))
    return time.monotonic() - began


def in_page(engine, count, every, pause=0.02):
    """The seconds the page reports for COUNT terms with a progress line every EVERY (none: 0)."""
    engine.type(f"{count}\n")
    until(lambda: "terms?" in screen(engine))
    engine.type(f"{every}\n")
    return reported(lambda: screen(engine), pause)


def floor(engine):
    engine.get(f"file://{floor_page}#{terms}")
    return reported(lambda: engine.run(FLOOR))


def native():
    out = subprocess.run(["build/zelmar"], input=f"{terms}\n0\n", capture_output=True, text=True, check=True).stdout
    return reported(lambda: out)


def at_tmux(columns, rows):
    """The seconds the native build reports for the heavy run, its output at a terminal that tmux emulates."""
    server = ["tmux", "-L", f"zelmar-bench-{os.getpid()}"]
    subprocess.run(server + ["new-session", "-d", "-x", str(columns), "-y", str(rows),
                             f"printf '{lines}\\n1\\nq' | build/zelmar; sleep 600"], check=True)
    try:
        return reported(lambda: subprocess.run(server + ["capture-pane", "-p"], capture_output=True, text=True,
                                               check=True).stdout, 0.05)
    finally:
        subprocess.run(server + ["kill-server"], check=True)


def memory(engine):
    """The proportional set size, in bytes, of the whole browser: its driver's or its own process's descendants."""
    root = engine.process.pid if hasattr(engine, "process") else engine.driver.service.process.pid
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                children.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(pid))
        except (OSError, IndexError):
            continue
    whole, todo = 0, list(children.get(root, []))
    while todo:
        pid = todo.pop()
        todo += children.get(pid, [])
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                whole += next(int(line.split()[1]) * 1024 for line in f if line.startswith("Pss:"))
        except (OSError, StopIteration):
            continue
    return whole


def heavy(engine, size):
    """The seconds the page reports for the heavy run, and those the terminal alone takes for its lines."""
    opened(engine)
    seconds = in_page(engine, lines, 1, pause=0.2)
    return seconds, engine.run(TERMINAL_ALONE, *size, lines)


def ctrl_c(engine):
    """The seconds from Ctrl-C, pressed 3 s into a run with a progress line every term, to its end on the screen;
    the browser's memory with the page at its question, and at its peak during the run."""
    opened(engine)
    before = peak = memory(engine)
    engine.run(CTRL_C_CLOCK)
    engine.type("2000000000\n")
    until(lambda: "terms?" in screen(engine))
    engine.type("1\n")
    for _ in range(30):
        peak = max(peak, memory(engine))
        time.sleep(0.1)
    engine.chord(Keys.CONTROL, "c")
    until(lambda: engine.run("return window.ended"))
    return engine.run("return window.ended - window.ctrlC") / 1000, before, peak


recording(__file__)
engines = {}
for name in chosen:
    try:
        engines[name] = ENGINES[name]()
    except (ImportError, OSError, RuntimeError) as missing:
        print(f"{name}: not measured, as it cannot start here: {missing}")
got = {name: {kind: [] for kind in ("page", "floor", "native", "first question", "at tmux", "heavy", "alone",
                                    "Ctrl-C", "before", "peak")} for name in engines}
try:
    sizes = {}
    for name, engine in engines.items():
        opened(engine)
        sizes[name] = engine.run(SIZE)
    for _ in range(rounds):
        for name, engine in engines.items():
            figures = got[name]
            figures["native"].append(native())
            figures["first question"].append(opened(engine))
            figures["page"].append(in_page(engine, terms, 0))
            figures["floor"].append(floor(engine))
    for _ in range(rounds):
        for name, engine in engines.items():
            figures = got[name]
            figures["at tmux"].append(at_tmux(*sizes[name]))
            for kind, figure in zip(("heavy", "alone", "Ctrl-C", "before", "peak"),
                                    (*heavy(engine, sizes[name]), *ctrl_c(engine))):
                figures[kind].append(figure)
finally:
    for engine in engines.values():
        engine.quit()


def ratio(over, under):
    values = [a / b for a, b in zip(over, under)]
    return f"{statistics.median(values):.2f} (from {min(values):.2f} to {max(values):.2f})"


print(f"zelmar.html: {os.path.getsize(page)} bytes; medians of {rounds} rounds, each engine's ratios within a round")
for name, figures in got.items():
    ns = {kind: statistics.median(figures[kind]) / terms * 1e9 for kind in ("page", "floor", "native")}
    print(f"{name}, {terms} terms: page {ns['page']:.2f} ns a term, floor {ns['floor']:.2f}, native {ns['native']:.2f}")
    print(f"  page / floor  {ratio(figures['page'], figures['floor'])}  (goal: at most 1.2)")
    print(f"  page / native {ratio(figures['page'], figures['native'])}")
    print(f"  first question {statistics.median(figures['first question']):.3f} s after opening the page")
    columns, rows = sizes[name]
    print(f"{name}, {lines} progress lines at {columns} by {rows}: page {statistics.median(figures['heavy']):.2f} s,"
          f" native at tmux {statistics.median(figures['at tmux']):.2f} s, the terminal alone"
          f" {statistics.median(figures['alone']):.2f} s")
    print(f"  page / native at tmux {ratio(figures['heavy'], figures['at tmux'])}  (goal: at most 3)")
    print(f"  the terminal alone / native at tmux {ratio(figures['alone'], figures['at tmux'])}")
    print(f"  the whole browser's memory: {max(figures['before']) / 2**20:.0f} MiB at the question, at most"
          f" {max(figures['peak']) / 2**20:.0f} MiB during the run (largest of the rounds)")
    print(f"  Ctrl-C to the end on the screen: {statistics.median(figures['Ctrl-C']):.3f} s (at most"
          f" {max(figures['Ctrl-C']):.3f}; goal: under 0.5)")
