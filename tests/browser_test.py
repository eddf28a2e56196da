#!/usr/bin/env python3
"""The web build's page, opened from disk and typed at as a person would, in each engine of tests/engines.py.
Usage: browser_test.py PATH-TO-zelmar.html [ENGINE...] [unittest's options]; ENGINE is Chromium, Firefox or WebKit,
all three by default. ZELMAR_NATIVE names the native build, whose reports the page's must match. A row that an
engine cannot act is skipped, saying why; where no row runs at all (no engine is here), the run ends with status 77
and a line "Skipped: ..." for each."""
import io
import os
import subprocess
import sys
import time
import unittest

import engines
from e2e_test import add_rows
from engines import Keys

PAGE = ""
PAGE_TITLE = "Zelmar, in a browser"
# Bounds on time are multiples of what each engine was measured to take in the same run, with room for a busy
# machine: a wait fails after PATIENCE times the time the engine took to open the page and show its question, plus
# ROOM times the time the work before the text awaited (terms summed, lines drawn) takes at the pace measured;
# Ctrl-C is acted on within ROOM times the page's slowest response measured before it.
PATIENCE, ROOM = 30, 8
# By the page's clock: when each key was last pressed (keyAt) and each Enter or Ctrl-V (enters), when the screen first
# showed each text awaited (shown), the slowest the page has been to change the screen after a key or to run its own
# timer (slowest, and before the last Ctrl-C); and what the live regions, which a screen reader reads out, have held.
CLOCK = ("window.keyAt = {}; window.enters = []; window.slowest = 0; let asked = null;"
         " document.addEventListener('keydown', e => { keyAt[(e.ctrlKey ? 'Ctrl-' : '') + e.key] = e.timeStamp;"
         " asked ??= e.timeStamp; if (e.ctrlKey && e.key == 'c') window.before = slowest;"
         " if (e.key == 'Enter' || e.ctrlKey && e.key == 'v') enters.push(e.timeStamp) }, true);"
         " const rows = document.querySelector('.xterm-rows'); window.shown = {};"
         " window.awaited = arguments[0] || ['ended with status']; new MutationObserver(() => {"
         " const now = [...rows.children].map(r => r.textContent.trimEnd()).join('\\n'), at = performance.now();"
         " if (asked !== null) slowest = Math.max(slowest, at - asked), asked = null;"
         " for (const text of awaited) shown[text] ||= (now.includes(text) ? at : 0) })"
         ".observe(rows, {childList: true, subtree: true, characterData: true}); window.heard = [];"
         " for (const region of document.querySelectorAll('[aria-live]')) new MutationObserver(() =>"
         " heard.push(region.textContent)).observe(region, {childList: true, subtree: true, characterData: true})")
# bench/page_cost.py's: when Ctrl-C was pressed, and when the screen showed the end (window.ended - window.ctrlC).
CTRL_C_CLOCK = CLOCK + ("; Object.defineProperties(window, {ctrlC: {get: () => keyAt['Ctrl-c']},"
                        " ended: {get: () => shown['ended with status']}})")


class Awaited(str):
    """A text awaited for as long as the work before it takes at the pace measured: terms summed, lines drawn."""
    def __new__(cls, text, terms=0, lines=0):
        awaited = super().__new__(cls, text)
        awaited.terms, awaited.lines = terms, lines
        return awaited


# The steps of a row: each, once its row's text is on the screen, acts as a person does, or checks the page: keys
# typed (Shift held for what a US keyboard shifts), a key with a modifier held, and those below.
Type = lambda keys: lambda test: test.browser.type(keys)  # noqa: E731
Chord = lambda modifier, key: lambda test: test.browser.chord(modifier, key)  # noqa: E731


class Paste(str):
    """Text copied from a text field of its own, and pasted with Ctrl-V."""
    def __call__(self, test):
        test.browser.run("const field = document.body.appendChild(document.createElement('textarea'));"
                         " field.value = arguments[0]; field.select()", self)
        test.browser.chord(Keys.CONTROL, "c")
        test.browser.run("document.body.lastChild.remove(); document.querySelector('.xterm-helper-textarea').focus()")
        test.browser.chord(Keys.CONTROL, "v")


class Soft(str):
    """Text as a phone's keyboard sends it: keyCode 229, then the text, a character at a time."""
    def __call__(self, test):
        for character in self:
            test.browser.cdp("Input.dispatchKeyEvent", type="keyDown", windowsVirtualKeyCode=229, key="Unidentified")
            test.browser.cdp("Input.insertText", text=character)
            test.browser.cdp("Input.dispatchKeyEvent", type="keyUp", windowsVirtualKeyCode=229, key="Unidentified")


def middle(test, text, where):
    x, y, width, height, _ = test.browser.run(BOX, text, where)
    return x + width / 2, y + height / 2


class Tap(str):
    """A finger's touch on a text of the page."""
    def __call__(self, test):
        at = dict(zip("xy", middle(test, self, "body")))
        test.browser.cdp("Input.dispatchTouchEvent", type="touchStart", touchPoints=[at])
        test.browser.cdp("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])


Select = lambda word: lambda test: test.browser.double_click(*middle(test, word, ".xterm-rows"))  # noqa: E731  (a word)


def Ticks(test):
    """The page's own timer keeps firing for a second while the program sums; its slowest tick is noted."""
    test.browser.run("window.ticks = 0; let last = performance.now(); setInterval(() => { const now ="
                     " performance.now(); slowest = Math.max(slowest, now - last); last = now; ticks++ }, 10)")
    time.sleep(1)
    test.assertGreater(test.browser.run("return window.ticks"), 1, "ticks of the page's timer in a second")


class Waits(float):
    """The run has not ended that many seconds later."""
    def __call__(self, test):
        time.sleep(self)
        test.assertIsNone(test.browser.run("return document.body.dataset.status"), "the run's end")


def FirstShown(keys, shows, after):
    """Keys (a step) whose Enter, or paste, the screen answers with a text (the sum's first progress line) in less
    than a quarter of the time to the line after it (the program's pace, however busy the machine)."""
    def act(test):
        test.browser.run("awaited.push(...arguments)", shows, after)
        keys(test)
        for text in shows, after:
            test.wait(lambda: test.browser.run("return shown[arguments[0]]", text), text)
        first, then = test.browser.run("return [...arguments].map(text => shown[text] - enters.at(-1))", shows, after)
        test.assertLess(first, then / 4, f"ms from Enter to {shows!r} on the screen, {then:.0f} ms to {after!r}")
    return act


CTRL_C, CTRL_D = Chord(Keys.CONTROL, "c"), Chord(Keys.CONTROL, "d")
# A row: its name; its steps (each waits for its text on the screen, then acts); the status the run ends with (in words:
# what the page says, legibly, where it cannot run the program); the echo of the answers after each prompt, where the
# screen at the key wait must end as the native build's output does; and how the page is opened, if not plainly: as a
# "phone", with "no script" or "no wasm", or "watched" (a script before the page's bounds the output posted and not
# yet shown, and types a key as soon as the page hears that the key wait begins, before its prompt is drawn).
# A run begun again, below the last, up to its first question (keys typed sooner echo amid the banner).
AGAIN = ("again.]\nZelmar Pi Approximator\nBy Dravelund\nUses the MacLaurin Approximation for y=arctan x\n"
         "Use how many terms of ")
TYPED = {"approximation?": "10\n", "terms?": "3\n"}
ANSWERS = [("approximation?", Type("10\n")), ("terms?", Type("3\n")), ("Press any key", Type("q"))]
MANY = ("approximation?", Type("2000000000\n"))
SUMMING = [MANY, ("terms?", Type("0\n")), ("terms?0", Ticks)]
SCENARIOS = [
    ("two answers and a key", ANSWERS, 0, TYPED),
    ("Backspace edits an answer", [("approximation?", Type("1x" + Keys.BACKSPACE + "0\n"))] + ANSWERS[1:], 0, TYPED),
    ("capitals, Space and shifted symbols are typed once", [("approximation?", Type("1E6 x\n")), ("terms?", Type(
     "+5 " + Keys.BACKSPACE + "0\n")), ANSWERS[2]], 0, {"approximation?": "1E6 x\n", "terms?": "+50\n"}),
    ("wide characters and their Backspaces", [
     ("approximation?", Type("1\U0001f600\u65e5\u672c" + Keys.BACKSPACE * 3 + "0\n"))] + ANSWERS[1:], 0, TYPED),
    ("a pasted pair of lines", [("approximation?", Paste("10\n3\n")), ANSWERS[2]], 0,
     {"approximation?": "10\n3\n", "terms?": ""}),
    ("Ctrl-D at a question", [("approximation?", CTRL_D)], 1, None),
    ("Ctrl-C while summing", SUMMING + [("terms?0", CTRL_C)], 130, None),
    # ui rows
    ("a phone", [("approximation?", Tap("pi from the arctan")), ("approximation?", Soft("10\n")),
                 ("terms?", Soft("3\n")), ("Press any key", Soft("q"))], 0, TYPED, "phone"),
    ("a phone's End input sends the text typed, and Stop the run stops it, heard after heavy output", [
     ("approximation?", Soft("2000000000")), ("?2000000000", Tap("End input")), ("?2000000000", Soft("\n")),
     ("terms?", Soft("1\n")), ("", Ticks), ("", Tap("Stop the run"))], 130, None, "phone"),
    ("Tab and arrows are no answer's text; Ctrl-C copies a selection and Ctrl-V pastes it; a paste is one key", [
     ("approximation?", Type("1" + Keys.TAB + Keys.LEFT + Keys.UP + "0\n")), ("terms?", Select("10")),
     ("terms?", CTRL_C), ("terms?", Chord(Keys.CONTROL, "v")), ("terms?10", Type("\n")), ("Press any key", Paste("xy")),
     ("continue . . .\n\n[Zelmar", Paste("7\n"))], 0, {"approximation?": "10\n", "terms?": "10\n"}),
    ("keys typed while summing are dropped and a plain key runs it again", SUMMING + [
     ("terms?0", Type("5\n")), ("terms?0", CTRL_C), ("terms?0\n^C\n[Zelmar", CTRL_C),
     ("status 130", Chord(Keys.ALT, "x")), ("status 130", Type("x")), (AGAIN + "approximation?", Type("10\n")),
     ("?10\nOutput progress every how many terms?", Type("3\n")), ANSWERS[2]], 0, TYPED),
    ("JavaScript off", [], "Zelmar runs in this page with JavaScript, which is off here.", None, "no script"),
    ("WebAssembly missing", [], "Zelmar cannot run in this browser: it needs Web Workers and WebAssembly", None,
     "no wasm"),
    # stream rows
    ("heavy output", [("approximation?", Type("200000\n")), ("terms?", Type("1\n")), (Awaited("Press any key",
     200000, 200000), Waits(1.0)), ANSWERS[2]], 0, {"approximation?": "200000\n", "terms?": "1\n"}, "watched"),
    ("Ctrl-C amid heavy output", [MANY, ("terms?", Type("1\n")), ("", Ticks), ("", Ticks), ("", CTRL_C)], 130, None),
    ("the first progress line at once, typed or pasted", [MANY, ("terms?", FirstShown(
     Type("100000000\n"), "terms?100000000\n0\n", Awaited("\n100000000\n", 10 ** 8))),
     ("terms?100000000\n0", CTRL_C), ("status 130", Type("x")), ("again.]\nZelmar Pi Approximator", FirstShown(Paste(
      "2000000000\n49999999\n"), "terms?0\n", Awaited("\n99999998\n", 10 ** 8))), ("terms?0", CTRL_C)], 130, None),
    ("progress lines while summing", [MANY, ("terms?", Type("1000000\n")), (Awaited("\n3000000\n", 3000000), CTRL_C)],
     130, None),
    ("keys typed ahead of the key wait", [("approximation?", Paste("10\n3\n\n")), ("Press any key", Waits(1.0)),
     ANSWERS[2]], 0, {"approximation?": "10\n3\n\n", "terms?": ""}),
]


BOX = """/* the box of a text, in the first of its nodes under the selector's element */ let range;
const walk = document.createTreeWalker(document.querySelector(arguments[1]), NodeFilter.SHOW_TEXT);
for (let node; (node = walk.nextNode());) { const at = node.data.lastIndexOf(arguments[0]);
  if (at >= 0) { range = new Range(); range.setStart(node, at); range.setEnd(node, at + arguments[0].length); break; } }
const box = range.getBoundingClientRect(); return [box.x, box.y, box.width, box.height, devicePixelRatio];"""
SCREEN = ("return [...document.querySelectorAll('.xterm-rows > div')].map(r => r.textContent.trimEnd()).join('\\n')"
          ".toWellFormed()")  # half an emoji, as U+FFFD
WATCH = """window.peak = 0; let unseen = 0; const Base = Worker;
window.Worker = class extends Base {
  constructor(...given) { super(...given); this.addEventListener("message", ({ data }) => {
    if (data.write) peak = Math.max(peak, unseen += data.write.length); }); }
  set onmessage(handle) { super.onmessage = (event) => { handle(event); if (event.data.modes === zelmarProtocol.modes.key)
    queueMicrotask(() => document.querySelector(".xterm-helper-textarea").dispatchEvent(new InputEvent("beforeinput",
      { inputType: "insertText", data: "x", cancelable: true }))); }; }
  postMessage(message, ...rest) { unseen -= message.shown || 0; return super.postMessage(message, ...rest); } }"""
SCROLLBAR = ("document.querySelector('.xterm-screen').dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));"
             " return getComputedStyle(document.querySelector('.xterm-scrollable-element > .vertical')).display")
INPUT_MODE = "return document.querySelector('textarea.xterm-helper-textarea').getAttribute('inputmode')"


def luminance(rgb):
    """The relative luminance of a colour, plus the 0.05 that contrast ratios add."""
    return sum(w * (c / 12.92 if c <= 0.04 else ((c + 0.055) / 1.055) ** 2.4)
               for w, c in zip((0.2126, 0.7152, 0.0722), (v / 255 for v in rgb))) + 0.05


class Page:
    """The rows, for whichever engine the class that takes this in names."""
    engine = None
    loaded = pace = drawn = None  # measured once in each engine

    @classmethod
    def setUpClass(cls):
        began = time.monotonic()
        try:
            cls.browser = cls.engine()
        except (ImportError, OSError) as missing:  # the engine, its driver or its Python module
            raise unittest.SkipTest(f"{cls.engine.name} cannot start here: {missing}")
        cls.addClassCleanup(cls.browser.quit)
        cls.loaded = time.monotonic() - began  # till the engine's pace is measured, the time it took to start

    def screen(self):
        return self.browser.run(SCREEN)

    def wait(self, condition, what):
        """Until condition(), within the bound on a wait for `what` (above, at PATIENCE and ROOM)."""
        work = what.terms / self.pace + what.lines / self.drawn if isinstance(what, Awaited) else 0
        deadline = time.monotonic() + PATIENCE * self.loaded + ROOM * work
        while not condition():
            self.assertLess(time.monotonic(), deadline, f"waiting for {what}: {self.screen()!r}")
            time.sleep(0.02)

    def measure(self):
        """Once in each engine: the time to open the page and show its question, and (as the program's reports time
        them) the terms summed a second, and the lines drawn a second."""
        if type(self).pace:
            return
        paces = []
        for answers in "5000000\n0\n", "20000\n1\n":
            began = time.monotonic()
            self.browser.get("file://" + PAGE)
            self.wait(lambda: "approximation?" in self.screen(), "the first question")
            type(self).loaded = time.monotonic() - began
            self.browser.type(answers)
            self.wait(lambda: "Press any key" in self.screen(), "the report")
            paces.append(int(answers.split()[0]) / float(self.screen().split("Time elapsed: ")[1].split()[0]))
        type(self).pace, type(self).drawn = paces

    def needs(self, what):
        if self.browser.lacks(what):
            self.skipTest(f"{self.browser.name}: {self.browser.lacks(what)}")

    def ink(self, text, where):
        """The colour of a text as the screen shows it, its most distinct pixel from the most common, and that one."""
        from PIL import Image
        x, y, width, height, scale = self.browser.run(BOX, text, where)
        shot = Image.open(io.BytesIO(self.browser.screenshot())).convert("RGB")
        box = shot.crop([round(at * scale) for at in (x, y, x + width, y + height)])
        ground = max(box.getcolors(box.width * box.height))[1]
        return max(box.getdata(), key=lambda pixel: abs(luminance(pixel) - luminance(ground))), ground

    def legible(self, text, where):
        ink, ground = self.ink(text, where)
        ratio = max(luminance(ink), luminance(ground)) / min(luminance(ink), luminance(ground))
        self.assertGreaterEqual(ratio, 4.5, f"the contrast of {text!r}: {ink} on {ground}")

    def open(self, how):
        """The page, opened as the row says: with no script, no WebAssembly, watched, or as a phone."""
        self.needs({"phone": "cdp", "no script": "no script", "no wasm": "before load"}.get(how, ""))
        if how == "no script":
            self.browser.cdp("Emulation.setScriptExecutionDisabled", value=True)
            self.addCleanup(self.browser.cdp, "Emulation.setScriptExecutionDisabled", value=False)
        if how == "no wasm" or how == "watched" and not self.browser.lacks("before load"):
            self.browser.before_load(WATCH if how == "watched" else "delete window.WebAssembly")
            self.addCleanup(self.browser.forget_before_load)
        self.browser.get("file://" + PAGE)
        if how == "phone":  # opened at a desktop's width, then held as a phone is: the terminal follows
            self.browser.cdp("Emulation.setDeviceMetricsOverride", width=360, height=740, deviceScaleFactor=3,
                             mobile=True)
            self.browser.cdp("Emulation.setTouchEmulationEnabled", enabled=True)
            self.addCleanup(self.browser.cdp, "Emulation.setTouchEmulationEnabled", enabled=False)
            self.addCleanup(self.browser.cdp, "Emulation.clearDeviceMetricsOverride")
            self.assertGreaterEqual(self.browser.run(  # big enough for a finger
                "return Math.min(...[...document.querySelectorAll('#keys button')].map(b => b.getBoundingClientRect()"
                ".height))"), 44, "the on-screen keys' height in CSS pixels")

    def check_key_wait(self, echoes, phone, unwrapped):
        """At the key wait: the title, and the screen ending as the native build's output for the answers does."""
        if phone:
            self.wait(lambda: self.browser.run(INPUT_MODE) != "tel", "the keyboard for a key")
        self.assertEqual(self.browser.title, "Zelmar", "the title while it runs")
        native = subprocess.run([os.environ["ZELMAR_NATIVE"]], input="".join(echoes.values()).encode(),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()
        self.assertEqual(self.browser.run("return document.body.dataset.lines"),
                         str(native.split("Press any key")[0].count("\n")), "the program's lines shown")
        for prompt, echo in echoes.items():
            native = native.replace(prompt, prompt + echo, 1)
        if phone:  # nothing cut off nor scrolled sideways, and a legible font: a long line wraps
            wide, right, view, font = self.browser.run(
                "const [s, r] = document.querySelectorAll('.xterm-screen, .xterm-rows'), page = document"
                ".documentElement; return [page.scrollWidth, s.getBoundingClientRect().right, page.clientWidth,"
                " parseFloat(getComputedStyle(r).fontSize)]")
            self.assertTrue(wide <= view and right <= view and font >= 12,
                            f"{wide}, {right}, {view} px wide; a {font} px font")
        # The lines that the screen's rows hold above the key wait's: a line as long as the screen's widest row or
        # longer (a phone's) takes a row for each such width.
        screen = self.screen().split("\n")
        rows, columns, tail = len(screen) - 1, max(map(len, screen)), []
        for line in reversed(native.split("Time elapsed: ")[0].split("\n")):
            rows -= max(1, -(-len(line) // columns))
            if rows < 0:
                break
            tail.insert(0, line)
        self.assertIn(unwrapped("\n".join(tail)), unwrapped("\n".join(screen)))

    def check_row(self, steps, status, echoes, how=None):
        unwrapped = (lambda text: "".join(text.split())) if how == "phone" else (lambda text: text)
        if not isinstance(status, str):
            self.measure()
        self.open(how)
        if isinstance(status, str):  # the page cannot run the program, and says so, legibly
            self.assertIn(status, self.browser.run("return document.body.innerText"))
            return self.legible(status.split(":")[0], "body")
        self.browser.run(CLOCK)
        for shown, step in steps:
            self.wait(lambda: unwrapped(shown) in unwrapped(self.screen()), shown)
            if how == "phone" and shown.endswith("?"):  # a number is asked for: the phone's keyboard of digits
                self.wait(lambda: self.browser.run(INPUT_MODE) == "tel", "the keyboard for a number")
            if shown == "Press any key":
                self.check_key_wait(echoes, how == "phone", unwrapped)
            step(self)
        self.wait(lambda: self.browser.run("return document.body.dataset.status") is not None, "the end")
        self.assertEqual(self.browser.run("return document.body.dataset.status"), str(status))
        self.wait(lambda: f"ended with status {status}" in self.screen(), "the end on the screen")
        if status == 130 and self.browser.run("return window.before"):
            ms, before = self.browser.run("return [shown['ended with status'] - keyAt['Ctrl-c'], before]")
            self.assertLess(ms, ROOM * before, f"ms to act on Ctrl-C, against the slowest response before: {before}")
        self.assertEqual(self.browser.title, PAGE_TITLE, "the page's own title, given back")
        if how == "watched" and not self.browser.lacks("before load"):  # the writer waits while over 256 KiB is
            self.assertLessEqual(self.browser.run("return window.peak"), 5 << 16, "bytes posted and not yet shown")
        if how == "watched":  # the scrollbar, out of the page while faded out, is back with the pointer over the screen
            self.wait(lambda: self.browser.run(SCROLLBAR) == "block", "the scrollbar, with the pointer over the screen")
        shown = self.screen()  # what the run left on the screen
        if status == 1:
            self.assertIn("\nzelmar: input ended before the question was answered", shown)
            for message in ["zelmar: input ended", f"[Zelmar ended with status {status}"]:
                self.legible(message, ".xterm-rows")
            message, output = (self.ink(text, ".xterm-rows")[0] for text in ("zelmar: input", "Use how many"))
            red = lambda rgb: rgb[0] - (rgb[1] + rgb[2]) / 2  # noqa: E731
            self.assertGreater(red(message) - red(output), 64, f"standard error's red {message}, output's {output}")
        self.assertEqual(self.browser.run("return performance.getEntriesByType('resource').length"), 0,
                         "requests from the page")
        # A screen reader reads out, after any amount of output, the questions, the report, messages and the end,
        # and reads the screen's rows.
        said = [f"ended with status {status}"] + [
            text for text in ["terms of approximation?", "Time elapsed", "zelmar: input"] if text in shown]
        if "Pi=" in shown:
            said.append("Pi=" + shown.split("Pi=")[1].split("\n")[0][:20])
        heard = lambda: "\n".join(self.browser.run("return heard"))  # noqa: E731
        for text in said:
            self.wait(lambda: text in heard(), f"{text!r} read out: {heard()!r}")
        with self.subTest("the browser's console"):
            self.needs("console")
            self.assertEqual(self.browser.errors(), [], "the browser's console")
        with self.subTest("the accessibility tree"):
            self.needs("cdp")
            read = lambda: str(self.browser.cdp("Accessibility.getFullAXTree"))  # noqa: E731
            for text in said + ["pi from the arctan series", "assertive", "polite"]:
                self.wait(lambda: text in read(), f"{text!r} in what a screen reader reads: {read()!r}")


add_rows(Page, SCENARIOS)
for engine in engines.ENGINES.values():
    globals()[engine.name] = type(engine.name, (Page, unittest.TestCase), {"engine": engine})

if __name__ == "__main__":
    PAGE = os.path.abspath(sys.argv.pop(1))
    result = unittest.main(exit=False).result
    for test, reason in result.skipped:
        print(f"Skipped: {test.id().replace('__main__.', '')}: {reason}")
    ran = result.testsRun - sum(not isinstance(test, unittest.case._SubTest) for test, _ in result.skipped)
    sys.exit(1 if not result.wasSuccessful() else 77 if ran <= 0 and result.skipped else 0)
