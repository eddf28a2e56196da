"""The three browser engines that people's browsers run, each behind the same small surface (Engine), so that
browser_test.py's rows do not care which one runs them: Chromium (Debian's chromium and chromium-driver, through
Selenium; it alone speaks its DevTools protocol, cdp, which emulates a phone's touch screen and keyboard and reads
the accessibility tree); Firefox ESR over WebDriver BiDi (Debian has no geckodriver), through python3-websocket;
WebKitGTK's MiniBrowser through webkit2gtk-driver and Selenium, on a virtual X screen of xvfb's (no headless mode).

Each engine: get(url), run(script, *arguments) (a function's body, as Selenium's execute_script takes it), title,
type(keys) (real key events, Shift held for what a US keyboard shifts), chord(modifier, key), double_click(x, y),
screenshot() (PNG bytes), errors() (the console's errors and warnings, or None where the engine does not tell),
before_load(script), quit(), and lacks(what): why it cannot do `what` ("cdp", "no script", "before load",
"console"), or None."""
import base64
import contextlib
import glob
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import warnings


class Keys:
    """WebDriver's codes for the keys that are no text."""
    BACKSPACE, TAB, SHIFT, CONTROL, ALT, ENTER, LEFT, UP = (chr(0xe000 + n) for n in (3, 4, 8, 9, 10, 7, 0x12, 0x13))


SHIFTED = set('~!@#$%^&*()_+{}|:"<>?ABCDEFGHIJKLMNOPQRSTUVWXYZ')


def keystrokes(keys):
    """Each key as a person types it: [(modifier or None, key)], an Enter for a line end."""
    return [(Keys.SHIFT if key in SHIFTED else None, Keys.ENTER if key == "\n" else key) for key in keys]


# What an engine other than Chromium lacks.
NO_CDP = "no DevTools protocol of Chromium's, which emulates a phone and reads the accessibility tree"


class Engine:
    """What every engine shares: its keys pressed by press([(modifier or None, key)]); what it LACKS; its scripts
    run before a page's, forgotten by unload(each)."""
    LACKS = {}

    def lacks(self, what):
        return self.LACKS.get(what)

    def errors(self):
        return None

    def type(self, keys):
        self.press(keystrokes(keys))

    def chord(self, modifier, key):
        self.press([(modifier, key)])

    def forget_before_load(self):
        while self.scripts:
            self.unload(self.scripts.pop())


class Selenium(Engine):
    """What Chromium and WebKit share: a Selenium driver."""

    def __init__(self, driver):
        self.driver = driver

    def get(self, url):
        self.driver.get(url)

    def run(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    @property
    def title(self):
        return self.driver.title

    def press(self, strokes):
        from selenium.webdriver.common.action_chains import ActionChains
        actions = ActionChains(self.driver)
        for modifier, key in strokes:
            if modifier:
                actions.key_down(modifier)
            actions.key_down(key).key_up(key)
            if modifier:
                actions.key_up(modifier)
        actions.perform()

    def double_click(self, x, y):
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        actions = ActionBuilder(self.driver)
        actions.pointer_action.move_to_location(round(x), round(y)).click().click()
        actions.perform()

    def screenshot(self):
        return self.driver.get_screenshot_as_png()

    def quit(self):
        self.driver.quit()


class Chromium(Selenium):
    """Debian's Chromium, headless, kept off the network, its console's every line logged."""
    name = "Chromium"

    def __init__(self):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync"]:
            options.add_argument(flag)
        options.binary_location = "/usr/bin/chromium"
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        super().__init__(webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options))
        self.scripts = []

    def cdp(self, command, **arguments):
        return self.driver.execute_cdp_cmd(command, arguments)

    def type(self, keys):
        # ChromeDriver types no character outside Unicode's first plane (an emoji): the browser's
        # own input sends that one as the text of a key event.
        for part in re.split(r"([\U00010000-\U0010ffff])", keys):
            if len(part) == 1 and ord(part) > 0xffff:
                self.cdp("Input.dispatchKeyEvent", type="keyDown", key=part, text=part)
                self.cdp("Input.dispatchKeyEvent", type="keyUp", key=part)
            elif part:
                super().type(part)

    def before_load(self, script):
        self.scripts.append(self.cdp("Page.addScriptToEvaluateOnNewDocument", source=script)["identifier"])

    def unload(self, identifier):
        self.cdp("Page.removeScriptToEvaluateOnNewDocument", identifier=identifier)

    def errors(self):
        return [entry for entry in self.driver.get_log("browser") if entry["level"] in ("SEVERE", "WARNING")]


class WebKit(Selenium):
    """WebKitGTK's MiniBrowser, through WebKitWebDriver, on a screen of its own from Xvfb."""
    name = "WebKit"
    LACKS = {"cdp": NO_CDP,
             "no script": "no way to turn scripts off from WebKitWebDriver",
             "before load": "no way to run a script before the page's own from WebKitWebDriver",
             "console": "WebKitWebDriver does not pass on the browser's console"}

    def __init__(self):
        from selenium import webdriver
        from selenium.webdriver.webkitgtk.options import Options
        browsers = sorted(glob.glob("/usr/lib/*/webkit2gtk-4.*/MiniBrowser"))
        if not browsers:
            raise FileNotFoundError("no MiniBrowser of WebKitGTK's")
        self.screen = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        os.environ["DISPLAY"] = ":" + self.screen.stdout.readline().strip()
        warnings.filterwarnings("ignore", category=DeprecationWarning, module="selenium")  # of its WebKitGTK driver
        options = Options()
        options.binary_location = browsers[-1]
        options.add_argument("--automation")
        try:
            super().__init__(webdriver.WebKitGTK(executable_path=shutil.which("WebKitWebDriver"), options=options))
        except BaseException:
            self.screen.kill()
            raise

    def quit(self):
        try:
            super().quit()
        finally:
            with self.screen:  # which waits for it, its output closed
                self.screen.kill()


# Firefox's preferences here: no network but the page's own files (every request goes to a proxy
# that is not there), no updates, reports, studies or first-run pages.
FIREFOX_PREFS = {
    "network.proxy.type": 1, **{f"network.proxy.{kind}{what}": value for kind in ("http", "ssl", "socks")
                                for what, value in (("", "127.0.0.1"), ("_port", 9))},
    "network.proxy.socks_remote_dns": True, "network.dns.disabled": True, "services.settings.server": "data:,",
    "app.update.disabledForTesting": True, "browser.shell.checkDefaultBrowser": False,
    "datareporting.policy.dataSubmissionEnabled": False, "toolkit.telemetry.enabled": False,
    "app.normandy.enabled": False, "browser.safebrowsing.update.enabled": False, "extensions.update.enabled": False,
    "network.captive-portal-service.enabled": False, "network.connectivity-service.enabled": False,
    "browser.startup.homepage_override.mstone": "ignore", "browser.aboutwelcome.enabled": False,
}


class Firefox(Engine):
    """Debian's Firefox ESR, headless, in a profile of its own, spoken to over WebDriver BiDi."""
    name = "Firefox"
    LACKS = {"cdp": NO_CDP, "no script": "no way to turn scripts off over WebDriver BiDi in this Firefox"}

    def __init__(self):
        import websocket
        self.profile = tempfile.mkdtemp(prefix="zelmar-firefox-")
        with open(os.path.join(self.profile, "user.js"), "w") as prefs:
            prefs.writelines(f"user_pref({json.dumps(k)}, {json.dumps(v)});\n" for k, v in FIREFOX_PREFS.items())
        self.process = subprocess.Popen(
            ["firefox-esr", "--headless", "--no-remote", "--remote-debugging-port=0", "--profile", self.profile,
             "about:blank"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        said = []
        for line in self.process.stderr:
            said.append(line)
            if found := re.search(r"WebDriver BiDi listening on (ws://\S+)", line):
                break
        else:
            self.process.wait()
            shutil.rmtree(self.profile, ignore_errors=True)
            raise RuntimeError(f"firefox-esr started no WebDriver BiDi: {''.join(said[-5:])}")
        threading.Thread(target=self.process.stderr.read, daemon=True).start()  # the rest, unread, would block it
        self.socket = websocket.create_connection(found[1] + "/session", timeout=120, suppress_origin=True)
        self.sent, self.logged, self.scripts = 0, [], []
        self.send("session.new", capabilities={"alwaysMatch": {"acceptInsecureCerts": False}})
        self.context = self.send("browsingContext.getTree")["contexts"][0]["context"]
        self.send("session.subscribe", events=["log.entryAdded"])

    def send(self, method, **params):
        self.sent += 1
        self.socket.send(json.dumps({"id": self.sent, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("type") == "event":
                self.logged.append(message["params"])
            elif message.get("id") == self.sent:
                if message.get("type") == "error":
                    raise RuntimeError(f"{method}: {message['error']}: {message.get('message')}")
                return message["result"]

    def get(self, url):
        self.send("browsingContext.navigate", context=self.context, url=url, wait="complete")

    def run(self, script, *arguments):
        # Arguments and result go as JSON, which the page's script parses and makes.
        result = self.send("script.callFunction", awaitPromise=True, target={"context": self.context},
                           functionDeclaration=f"async function (given) {{ return JSON.stringify(await (function () "
                           f"{{ {script} }}).apply(null, JSON.parse(given)) ?? null) }}",
                           arguments=[{"type": "string", "value": json.dumps(arguments)}])
        if result["type"] == "exception":
            raise RuntimeError(f"the script threw: {result['exceptionDetails']['text']}")
        return json.loads(result["result"]["value"])

    @property
    def title(self):
        return self.run("return document.title")

    def act(self, *sources):
        self.send("input.performActions", context=self.context, actions=list(sources))
        self.send("input.releaseActions", context=self.context)

    def press(self, strokes):
        actions = []
        for modifier, key in strokes:
            held = [modifier] if modifier else []
            actions += [{"type": "keyDown", "value": k} for k in held + [key]]
            actions += [{"type": "keyUp", "value": k} for k in [key] + held]
        self.act({"type": "key", "id": "keyboard", "actions": actions})

    def double_click(self, x, y):
        self.act({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "x": round(x), "y": round(y), "origin": "viewport"}] + [
            {"type": kind, "button": 0} for kind in ("pointerDown", "pointerUp") * 2]})

    def screenshot(self):
        return base64.b64decode(self.send("browsingContext.captureScreenshot", context=self.context)["data"])

    def before_load(self, script):
        self.scripts.append(self.send("script.addPreloadScript", functionDeclaration=f"() => {{ {script} }}")["script"])

    def unload(self, script):
        self.send("script.removePreloadScript", script=script)

    def errors(self):
        self.run("return 0")  # what was logged before it comes first
        errors = [entry for entry in self.logged if entry.get("level") in ("error", "warn")]
        self.logged = []
        return errors

    def quit(self):
        with contextlib.suppress(Exception):
            self.send("browser.close")
        self.socket.close()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


ENGINES = {engine.name: engine for engine in (Chromium, Firefox, WebKit)}
