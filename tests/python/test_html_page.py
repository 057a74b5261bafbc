"""The HTML report in a real browser: Debian's Chromium, headless, driven through WebDriver, with every
host but the loopback one unreachable. The page is served from a loopback server, as a reader would
open a saved report; screenshots at 1280 and 600 pixels are kept in the build folder."""
import datetime
import functools
import http.server
import os
import pathlib
import re
import shutil
import threading
import urllib.parse

import pytest

import lumivore_plainfold as m
from recording_objects import generic_request, generic_response

webdriver = pytest.importorskip("selenium.webdriver", reason="selenium is not installed (scripts/bootstrap adds it)")
from selenium.common.exceptions import WebDriverException  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

pytestmark = pytest.mark.xdist_group("browser")  # one browser for all of them

# Hang guard only: every wait ends as soon as its condition holds.
WAIT = 20
FONT_HOSTS = ("fonts.googleapis.com", "fonts.gstatic.com")  # blocked here by design
HOSTILE = '<script>window.__pwned = 1</script><img src=x onerror="window.__pwned = 2">'

DOCUMENT = {
    "openapi": "3.0.0",
    "info": {"title": "Pets", "version": "1"},
    "paths": {
        "/pets": {
            "get": {"tags": ["Pets"], "parameters": [
                {"name": "limit", "in": "query", "schema": {"type": "integer", "minimum": 1, "maximum": 100}}],
                "responses": {"200": {"description": "the pets " + HOSTILE}}},
            "post": {"tags": ["Pets"], "requestBody": {"content": {"application/json": {
                "schema": {"$ref": "#/components/schemas/Pet"}}}},
                "responses": {"201": {"description": "made"}}},
        },
        "/pets/{id}": {"get": {"tags": ["Pets"], "parameters": [
            {"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
            "responses": {"200": {"description": "ok"}}}},
        "/admin/reset": {"delete": {"tags": ["Admin"], "deprecated": True, "responses": {}}},
        "/x/" + HOSTILE: {"get": {"tags": [HOSTILE], "responses": {}}},
    },
    "components": {"schemas": {
        "Pet": {"type": "object", "properties": {"name": {"type": "string"}, "tag": {"$ref": "#/components/schemas/Tag"},
                                                 HOSTILE: {"type": "string"}}},
        "Tag": {"type": "string", "maxLength": 3},
        "Owner": {"type": "object", "properties": {"pet": {"$ref": "#/components/schemas/Pet"}}},
    }},
}


def record(coverage, url, status=200):
    coverage.record(generic_request(url="http://api.test" + url), generic_response(status_code=status), 1.0)


def report_text(title=HOSTILE + " report"):
    coverage = m.CoverageMap.from_dict(DOCUMENT)
    record(coverage, "/pets?limit=5")  # partial: "type" both ways, minimum and maximum valid only, once
    record(coverage, "/pets?limit=abc")
    record(coverage, "/pets/1")  # covered: "type" seen both ways
    record(coverage, "/pets/abc")
    coverage.record_error("get", "/x/" + HOSTILE, "failed: " + HOSTILE)
    return coverage.generate_html_report(title=title)


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    """A loopback server for a folder of report pages; yields (folder, base URL)."""
    folder = tmp_path_factory.mktemp("pages")
    (folder / "report.html").write_text(report_text(), encoding="utf-8")
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=str(folder))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield folder, f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()


@pytest.fixture(scope="module")
def driver():
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    chromedriver = shutil.which("chromedriver")
    if binary is None or chromedriver is None:
        pytest.skip("Chromium or its WebDriver is not installed (scripts/bootstrap installs Debian's chromium and "
                    "chromium-driver)")
    options = webdriver.ChromeOptions()
    options.binary_location = binary
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,900", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"]:
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # The browser is not code under test: under the sanitizer build it must not inherit the runtime
    # that scripts/sanitize preloads into the interpreter (it would not start).
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
    try:
        browser = webdriver.Chrome(options=options, service=Service(chromedriver, env=environment))
    except WebDriverException as error:
        pytest.skip(f"Chromium cannot run here: {error.msg}")
    try:
        yield browser
    finally:
        browser.quit()


@pytest.fixture
def page(driver, site):
    """Opens a page of the site: page("report.html?filter=partial#frag"). Checks afterwards that no
    script ran from the document's texts and that the console holds no error."""
    driver.set_window_size(1280, 900)
    driver.get_log("browser")  # start with an empty log

    def open_page(name="report.html"):
        driver.get("about:blank")
        driver.get(site[1] + name)
        WebDriverWait(driver, WAIT).until(lambda d: d.execute_script("return document.readyState") == "complete")
        return driver

    yield open_page
    assert driver.execute_script("return window.__pwned === undefined")
    errors = [entry["message"] for entry in driver.get_log("browser")
              if entry["level"] == "SEVERE" and not any(host in entry["message"] for host in FONT_HOSTS)]
    assert errors == []


def shown(driver, selector):
    return [el for el in driver.find_elements(By.CSS_SELECTOR, selector) if el.is_displayed()]


def entry(driver, method, path):
    for accordion in driver.find_elements(By.CSS_SELECTOR, ".accordion"):
        op = accordion.find_element(By.CSS_SELECTOR, ".operation")
        if (accordion.find_element(By.CSS_SELECTOR, ".method").get_attribute("textContent") == method
                and op.get_attribute("data-search") == path):
            return accordion
    raise AssertionError(f"no entry {method} {path}")


def open_entry(driver, accordion):
    label = accordion.find_element(By.CSS_SELECTOR, ".accordion-header")
    driver.execute_script("arguments[0].scrollIntoView({block: 'start'})", label)
    label.click()
    WebDriverWait(driver, WAIT).until(lambda d: accordion.find_elements(By.CSS_SELECTOR, ".op-detail"))


def query(driver):
    return urllib.parse.parse_qs(urllib.parse.urlparse(driver.current_url).query, keep_blank_values=True)


def test_filters_and_the_address(page):
    driver = page("report.html?filter=partial")
    chips = {c.get_attribute("data-filter"): c for c in driver.find_elements(By.CSS_SELECTOR, ".filter-chip")}
    assert [(f, "on" in c.get_attribute("class").split(), c.get_attribute("aria-pressed")) for f, c in chips.items()] == [
        ("covered", False, "false"), ("partial", True, "true"), ("uncovered", False, "false"),
        ("deprecated", False, "false")]
    states = {a.get_attribute("data-covered") for a in shown(driver, ".accordion")}
    assert states == {"partial"}
    chips["covered"].click()
    assert query(driver)["filter"] == ["covered,partial"]
    assert {a.get_attribute("data-covered") for a in shown(driver, ".accordion")} == {"covered", "partial"}
    # A group whose entries are all filtered out disappears, and comes back with its filter.
    admin = driver.find_element(By.CSS_SELECTOR, "details.group[data-group='admin']")
    assert not admin.is_displayed()
    chips["uncovered"].click()
    chips["deprecated"].click()
    assert admin.is_displayed()
    for name in ["covered", "partial", "uncovered", "deprecated"]:
        chips[name].click()
    assert "filter" in query(driver) and query(driver)["filter"] == [""]
    assert shown(driver, ".accordion") == []
    assert driver.find_element(By.ID, "empty-state-title").text == "Nothing to show"
    assert driver.find_element(By.ID, "empty-state-msg").text == "Turn on at least one filter to see operations."
    for name in ["covered", "partial", "uncovered"]:
        chips[name].click()
    assert "filter" not in query(driver)  # the default set leaves the address clean
    assert not driver.find_element(By.ID, "empty-state").is_displayed()


def test_search_waits_for_a_pause_in_typing(page):
    driver = page()
    # Typing and reading back in one script turn: the search has not run yet.
    hidden_at_once = driver.execute_script("""
        var input = document.getElementById('search-input');
        input.value = '  /PETS/{';
        input.dispatchEvent(new Event('input'));
        return document.querySelectorAll('.accordion[data-search-hide]').length;""")
    assert hidden_at_once == 0
    WebDriverWait(driver, WAIT).until(lambda d: d.find_elements(By.CSS_SELECTOR, ".accordion[data-search-hide]"))
    assert [a.find_element(By.CSS_SELECTOR, ".operation").get_attribute("data-search")
            for a in shown(driver, ".accordion")] == ["/pets/{id}"]
    assert "has-value" in driver.find_element(By.CSS_SELECTOR, ".search-bar").get_attribute("class")
    driver.find_element(By.ID, "search-input").send_keys("nothing-like-this")
    WebDriverWait(driver, WAIT).until(lambda d: d.find_element(By.ID, "empty-state").is_displayed())
    assert driver.find_element(By.ID, "empty-state-title").text == "No operations match"
    assert all(not g.is_displayed() for g in driver.find_elements(By.CSS_SELECTOR, "details.group"))
    driver.find_element(By.CSS_SELECTOR, ".clear-btn").click()  # clears and searches at once
    assert len(shown(driver, ".accordion")) == 4  # the deprecated one waits for its filter
    assert driver.switch_to.active_element.get_attribute("id") == "search-input"


def all_details_in_place(driver):
    return driver.execute_script(
        "return document.querySelectorAll('script[type=\"text/x-lumivore-detail\"], .sv-slot').length") == 0


def test_expand_and_collapse_all(page):
    driver = page()
    assert driver.find_elements(By.CSS_SELECTOR, ".sv-row") == []  # viewers wait until shown
    driver.find_element(By.ID, "toggle-all").click()
    boxes = driver.find_elements(By.CSS_SELECTOR, ".accordion > input[type=checkbox]")
    assert all(box.is_selected() for box in boxes)
    assert driver.find_element(By.ID, "toggle-text").text == "Collapse all"
    assert "rotated" in driver.find_element(By.ID, "toggle-icon").get_attribute("class")
    # Every detail and viewer is put in place, the filtered-out deprecated entry's too.
    WebDriverWait(driver, WAIT).until(all_details_in_place)
    assert len(driver.find_elements(By.CSS_SELECTOR, ".op-detail")) == 5
    assert shown(driver, ".sv-row")
    driver.find_element(By.ID, "toggle-all").click()
    assert not any(box.is_selected() for box in boxes)
    assert driver.find_element(By.ID, "toggle-text").text == "Expand all"


def test_expand_all_lets_find_in_page_reach_every_entry(page, site):
    folder, _ = site
    paths = {f"/items{i:03}": {"get": {"parameters": [
        {"name": "q", "in": "query", "schema": {"type": "string", "enum": [f"needle-{i:03}"]}}],
        "responses": {"200": {"description": "ok"}}}} for i in range(300)}
    coverage = m.CoverageMap.from_dict({"openapi": "3.0.0", "info": {"title": "Many", "version": "1"},
                                        "paths": paths})
    record(coverage, "/items299?q=needle-299")
    (folder / "many.html").write_text(coverage.generate_html_report(), encoding="utf-8")
    driver = page("many.html")
    assert not driver.execute_script("return window.find('needle-299')")
    driver.find_element(By.ID, "toggle-all").click()
    WebDriverWait(driver, WAIT).until(all_details_in_place)
    assert len(driver.find_elements(By.CSS_SELECTOR, ".op-detail .sv")) == 300
    driver.execute_script("window.getSelection().removeAllRanges()")
    assert driver.execute_script("return window.find('needle-299')")
    assert driver.execute_script("return window.find('needle-000', false, true)")  # backwards from there


def test_a_page_without_script_says_its_details_need_it(page):
    driver = page()
    driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
    try:
        driver = page()
        pets = entry(driver, "GET", "/pets")
        pets.find_element(By.CSS_SELECTOR, ".accordion-header").click()
        note = pets.find_element(By.CSS_SELECTOR, ".accordion-content .op-noscript")
        assert note.is_displayed() and note.text == "This detail needs JavaScript to be shown."
        assert driver.find_elements(By.CSS_SELECTOR, ".op-detail") == []
        # An entry with nothing to show has no note either.
        admin = driver.find_element(By.CSS_SELECTOR, "details.group[data-group='admin'] .accordion")
        assert admin.find_elements(By.CSS_SELECTOR, ".op-noscript") == []
    finally:
        driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": False})
    # With script the note is never shown.
    driver = page()
    open_entry(driver, entry(driver, "GET", "/pets"))
    assert driver.find_elements(By.CSS_SELECTOR, ".op-noscript") == []


def viewer_rows(accordion):
    return [(row.get_attribute("class"), *[c.get_attribute("class").split()[2] + ":" + c.get_attribute("textContent")
                                           for c in row.find_elements(By.CSS_SELECTOR, ".cell")],
             row.find_element(By.CSS_SELECTOR, ".cl").get_attribute("textContent").strip())
            for row in accordion.find_elements(By.CSS_SELECTOR, ".sv-row")]


def test_counts_travel_apart_from_the_shared_viewer_text(page, site):
    folder, _ = site
    coverage = m.CoverageMap.from_dict(DOCUMENT)
    record(coverage, "/pets?limit=5")
    record(coverage, "/pets?limit=abc")
    for body in [b'{"tag": "ab"}', b'{"tag": "abcd"}', b'{"tag": 5}']:
        coverage.record(generic_request(method="POST", url="http://api.test/pets", body=body,
                                        headers={"Content-Type": "application/json"}),
                        generic_response(status_code=201), 1.0)
    (folder / "counts.html").write_text(coverage.generate_html_report(), encoding="utf-8")
    driver = page("counts.html")
    pets = entry(driver, "GET", "/pets")
    open_entry(driver, pets)
    assert viewer_rows(pets) == [
        ("sv-row l-f", "hit:1", "hit:1", "{"),
        ("sv-row l-p", "hit:1", "miss:0", '"maximum": 100,'),
        ("sv-row l-p", "hit:1", "miss:0", '"minimum": 1,'),
        ("sv-row l-f", "hit:1", "hit:1", '"type": "integer"'),
        ("sv-row l-f", "hit:1", "hit:1", "}"),
    ]
    post = entry(driver, "POST", "/pets")
    open_entry(driver, post)
    # The Tag component, seen valid and invalid on both keywords: full, and its block counts it.
    assert viewer_rows(post)[-4:] == [
        ("sv-row l-f", "hit:1", "hit:2", "{"),
        ("sv-row l-f", "hit:1", "hit:1", '"maxLength": 3,'),
        ("sv-row l-f", "hit:2", "hit:1", '"type": "string"'),
        ("sv-row l-f", "hit:1", "hit:2", "}"),
    ]
    figures = post.find_elements(By.CSS_SELECTOR, ".ref-components-summary, .ref-component-stats")
    assert [f.get_attribute("textContent") for f in figures] == ["1 covered", "2 of 2 keywords"]


def test_reference_links_open_what_holds_their_target(page):
    driver = page()
    post = entry(driver, "POST", "/pets")
    open_entry(driver, post)
    link = post.find_element(By.CSS_SELECTOR, "a.ref-link[href$='-ref-Tag']")
    target = link.get_attribute("href").split("#")[1]
    component = driver.find_element(By.ID, target)
    assert component.tag_name == "details" and component.get_attribute("open") is None
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", link)
    link.click()
    assert component.get_attribute("open") == "true"
    assert driver.find_element(By.ID, target).find_element(By.XPATH, "ancestor::details[1]").get_attribute("open")
    assert driver.execute_script("return location.hash") == "#" + target

    # Opened at that address: the closed entry is shown and opened, and the browser lands on the target.
    driver = page("report.html#" + target)
    WebDriverWait(driver, WAIT).until(lambda d: d.execute_script(
        "var el = document.getElementById(arguments[0]); return el !== null && el.matches(':target') && el.open",
        target))
    assert entry(driver, "POST", "/pets").find_element(By.CSS_SELECTOR, "input[type=checkbox]").is_selected()


def test_group_fragment_opens_the_group(page):
    driver = page("report.html")
    driver.execute_script("document.querySelector('details.group[data-group=\"admin\"]').open = false")
    driver = page("report.html#group-admin")
    assert driver.find_element(By.ID, "group-admin").get_attribute("open") == "true"


def test_cell_tooltips(page):
    driver = page()
    pets = entry(driver, "GET", "/pets")
    open_entry(driver, pets)
    cells = pets.find_elements(By.CSS_SELECTOR, ".sv-row .cell")
    hit = next(c for c in cells if "hit" in c.get_attribute("class").split() and c.text == "1")
    miss = next(c for c in cells if "miss" in c.get_attribute("class").split())
    empty = [c for c in cells if "empty" in c.get_attribute("class").split()]
    assert hit.get_attribute("data-tip") is None  # made only when pointed at
    for cell in [hit, miss, *empty[:1]]:
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", cell)
        ActionChains(driver).move_to_element(cell).perform()
    kind = "Valid" if "v" in hit.get_attribute("class").split() else "Invalid"
    assert hit.get_attribute("data-tip") == f"{kind} hit - 1 time"
    assert miss.get_attribute("data-tip").endswith(" never tested")
    assert all(c.get_attribute("data-tip") is None for c in empty[:1])


def test_relative_time(page, site):
    folder, _ = site
    text = report_text()
    now = datetime.datetime.now(datetime.timezone.utc)
    earlier = (now - datetime.timedelta(seconds=90)).strftime("%Y-%m-%dT%H:%M:%SZ")
    (folder / "old.html").write_text(re.sub(r'data-iso="[^"]*"', f'data-iso="{earlier}"', text), encoding="utf-8")
    assert page().find_element(By.CSS_SELECTOR, ".time .rel").text == "just now"
    assert page("old.html").find_element(By.CSS_SELECTOR, ".time .rel").text == "2 minutes ago"


def test_texts_from_the_document_are_shown_literally(page):
    driver = page()
    assert driver.title == HOSTILE + " report"
    assert driver.find_element(By.CSS_SELECTOR, ".logotype").text == HOSTILE + " report"
    driver.find_element(By.ID, "toggle-all").click()
    hostile = entry(driver, "GET", "/x/" + HOSTILE)
    WebDriverWait(driver, WAIT).until(lambda d: hostile.find_elements(By.CSS_SELECTOR, ".op-errors"))
    assert hostile.find_element(By.CSS_SELECTOR, ".operation").get_attribute("textContent") == "/x/" + HOSTILE
    assert hostile.find_element(By.CSS_SELECTOR, ".op-errors").get_attribute("textContent") == "failed: " + HOSTILE
    assert HOSTILE in [g.get_attribute("textContent") for g in driver.find_elements(By.CSS_SELECTOR, ".group-name")]
    pets = entry(driver, "GET", "/pets")
    WebDriverWait(driver, WAIT).until(lambda d: pets.find_elements(By.CSS_SELECTOR, ".desc"))
    assert pets.find_element(By.CSS_SELECTOR, ".desc").get_attribute("textContent") == "the pets " + HOSTILE
    # no element came from the texts
    assert driver.execute_script("return document.querySelectorAll('img, script:not([type])').length") == 1


@pytest.mark.parametrize("width", [1280, 600])
def test_layouts_fit_their_width(page, width):
    driver = page()
    driver.set_window_size(width, 900)
    overflow = "return document.documentElement.scrollWidth - document.documentElement.clientWidth"
    assert driver.execute_script(overflow) == 0
    post = entry(driver, "POST", "/pets")
    open_entry(driver, post)
    driver.execute_script("for (const d of document.querySelectorAll('.ref-components-section, .ref-component'))"
                          " d.open = true")
    assert driver.execute_script(overflow) == 0
    folder = pathlib.Path(os.environ.get("LUMIVORE_BUILD_DIR", "build")) / "test-artifacts"
    folder.mkdir(parents=True, exist_ok=True)
    driver.execute_script("arguments[0].scrollIntoView({block: 'start'})", post)
    driver.save_screenshot(str(folder / f"html-report-{width}.png"))
