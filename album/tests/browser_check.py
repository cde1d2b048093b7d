#!/usr/bin/python3
"""Walks an exported web album in headless Chromium and checks every page.

Usage: browser_check.py WEB_FOLDER NAMES_FILE PAGES_FILE
  WEB_FOLDER  the CD_WEB folder of the export
  NAMES_FILE  the picture names in album order, one per line (UTF-8)
  PAGES_FILE  the file names of their pages in images/html, in the same order

From index.html it follows the start link, then the "next image" links around the album
(the arrow and the picture itself in turn) and every "previous image" link back; then, group
by group, every thumbnail of the strip, the "previous page" / "next page" links and the
"home" link. On each page it checks the title, the position text "(i of n)", the picture's
name, that every image has loaded (natural width > 0) and where every link points: the page
file of its picture, with no query or fragment. Before every click the page's alert, confirm
and prompt are replaced by a function that marks the page, so a link that runs script (a
name such as "javascript:alert(1).jpg") is caught. Exits 0 when all holds; prints what
failed and exits 1 otherwise. Every wait is bounded (page loads 30 s; 240 s for the whole
walk, after which the browser is shut down).
"""
import os
import shutil
import signal
import sys
import time
import tempfile
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import UnexpectedAlertPresentException
from selenium.webdriver.common.by import By

FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, flush=True)


# The file name of each picture's page, by picture name (main reads them).
pages = {}


def page_url(web, name):
    path = os.path.join(web, "images", "html", pages[name])
    return "file://" + urllib.parse.quote(path)


def picture_url(web, name):
    return "file://" + urllib.parse.quote(os.path.join(web, "images", name))


def same_file(url_a, url_b):
    """Both name the same file: file URLs with no query or fragment and the same path."""
    a, b = urllib.parse.urlsplit(url_a), urllib.parse.urlsplit(url_b)
    return (a.scheme == b.scheme == "file" and not a.query and not a.fragment and not b.query and not b.fragment
            and urllib.parse.unquote(a.path) == urllib.parse.unquote(b.path))


# Script that a link runs calls one of these on the page it was clicked on, which marks it.
ARM = """
window.alert = window.confirm = window.prompt = function (m) {
  document.documentElement.setAttribute("data-script-ran", String(m));
};
"""

# One round trip per page: what the checks need, read in the page itself.
PAGE_STATE = """
return {
  url: location.href,
  ran: document.documentElement.getAttribute("data-script-ran"),
  title: document.title,
  body: document.body ? document.body.innerText : "",
  broken: Array.from(document.images).filter(i => !(i.complete && i.naturalWidth > 0)).map(i => i.src),
  picture: (() => {
    const img = document.querySelector('img[alt="[click for next image]"]');
    const a = img ? img.closest("a") : null;
    return img ? {src: img.src, href: a ? a.href : ""} : {src: "", href: ""};
  })(),
  links: Array.from(document.links).map(a => {
    const img = a.querySelector("img");
    return {href: a.href, text: a.textContent, src: img ? img.getAttribute("src") : null,
            width: img ? img.getAttribute("width") : null};
  })
};
"""


def link_to(state, image_src):
    """The href of the first link whose image's src attribute is image_src."""
    for link in state["links"]:
        if link["src"] == image_src:
            return link["href"]
    return None


def check_state(state, web, names, i, where):
    """At page i, all its images loaded, and no script ran on the page clicked from."""
    check(state["ran"] is None, where + ": a link ran script (" + str(state["ran"]) + ")")
    check(same_file(state["url"], page_url(web, names[i - 1])), where + ": at " + state["url"])
    check(not state["broken"], where + ": images not loaded: " + repr(state["broken"]))


def check_page(driver, web, names, i, how=""):
    """Page i in full: where it is, its texts, its images and where every link points."""
    n = len(names)
    name = names[i - 1]
    where = how + "page %d (%s)" % (i, name)
    state = driver.execute_script(PAGE_STATE)
    check_state(state, web, names, i, where)
    check(state["title"] == "[Quorvane Morvane]", where + ": title " + repr(state["title"]))
    shown = " ".join(name.split())  # the page's text as the browser lays it out
    check("%s (%d of %d)" % (shown, i, n) in state["body"], where + ": position text not in " + repr(state["body"][:200]))
    check(same_file(state["picture"]["src"], picture_url(web, name)), where + ": picture " + state["picture"]["src"])
    check(same_file(state["picture"]["href"], page_url(web, names[i % n])), where + ": link around the picture")
    check(same_file(link_to(state, "rights.gif") or "", page_url(web, names[i % n])), where + ": next link")
    check(same_file(link_to(state, "lefts.gif") or "", page_url(web, names[(i - 2) % n])), where + ": previous link")
    g = 12 * ((i - 1) // 12) + 1
    strip = [link["href"] for link in state["links"]
             if link["width"] == "40" and link["src"] not in ("lefttab.jpg", "righttab.jpg")]
    want = [page_url(web, names[j - 1]) for j in range(g, min(g + 11, n) + 1)]
    check(len(strip) == len(want) and all(same_file(a, b) for a, b in zip(strip, want)),
          where + ": strip links " + repr(strip))
    previous_page = link_to(state, "lefttab.jpg")
    if g > 1:
        check(same_file(previous_page or "", page_url(web, names[g - 13])), where + ": previous page link")
    else:
        check(previous_page is None, where + ": a previous page link on the first group")
    next_page = link_to(state, "righttab.jpg")
    check(same_file(next_page or "", page_url(web, names[g + 11] if g + 12 <= n else names[0])),
          where + ": next page link")


# Arms the page, then finds the link around the image that the selector arguments[0] picks,
# or (arguments[0] null) the thumbnail link arguments[1] of the strip (0-based).
FIND_LINK = ARM + """
if (arguments[0] !== null) {
  const img = document.querySelector(arguments[0]);
  return img ? img.closest("a") : null;
}
const strip = Array.from(document.querySelectorAll('a img[width="40"]'))
  .filter(img => !["lefttab.jpg", "righttab.jpg"].includes(img.getAttribute("src")));
return arguments[1] < strip.length ? strip[arguments[1]].closest("a") : null;
"""

NEXT_ARROW = 'img[src="rights.gif"]'
PREVIOUS_ARROW = 'img[src="lefts.gif"]'
PICTURE = 'img[alt="[click for next image]"]'
NEXT_PAGE = 'img[src="righttab.jpg"]'
PREVIOUS_PAGE = 'img[src="lefttab.jpg"]'


def click(link):
    """Clicks a link as a user would; false when there is none. An alert that opens all the
    same (the page was not armed) counts as script that ran."""
    if link is None:
        return False
    try:
        link.click()
    except UnexpectedAlertPresentException as e:
        check(False, "a link ran script: " + str(e))
    return True


def click_link(driver, selector, strip_index=0):
    """Clicks the link around the image the selector picks (None: strip thumbnail strip_index)."""
    return click(driver.execute_script(FIND_LINK, selector, strip_index))


def click_text(driver, how, text):
    """Clicks the link with that text, the page armed first."""
    driver.execute_script(ARM)
    return click(driver.find_element(how, text))


LIGHT_STATE = """
return {url: location.href, ran: document.documentElement.getAttribute("data-script-ran"),
        broken: Array.from(document.images).filter(i => !(i.complete && i.naturalWidth > 0)).map(i => i.src)};
"""


def give_up(signum, frame):
    raise TimeoutError("the browser check ran out of time")


def main():
    web = os.path.abspath(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        names = [line.rstrip("\n") for line in f if line.rstrip("\n")]
    with open(sys.argv[3], encoding="utf-8") as f:
        pages.update(zip(names, [line.rstrip("\n") for line in f if line.rstrip("\n")]))
    n = len(names)
    if len(pages) != n:
        print("FAIL: %d names and %d pages" % (n, len(pages)), flush=True)
        return 1

    # A bounded run: past the deadline the walk stops and the browser is still shut down.
    signal.signal(signal.SIGALRM, give_up)
    signal.alarm(240)
    profile = tempfile.mkdtemp(prefix="album-chromium-")
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for flag in FLAGS + ["--user-data-dir=" + profile]:
        options.add_argument(flag)
    began = time.monotonic()
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    print("browser started in %.1f s" % (time.monotonic() - began), flush=True)
    try:
        driver.set_page_load_timeout(30)
        driver.set_script_timeout(30)
        driver.get("file://" + urllib.parse.quote(os.path.join(web, "index.html")))
        check(click_text(driver, By.PARTIAL_LINK_TEXT, "Click here to launch the photo album"), "no start link")
        check_page(driver, web, names, 1, "start link: ")

        # Forward around the album by "next image": the arrow and the picture in turn.
        for i in range(1, n + 1):
            target = NEXT_ARROW if i % 2 else PICTURE
            check(click_link(driver, target), "page %d: no next link %s to click" % (i, target))
            check_page(driver, web, names, i % n + 1, "next from %d: " % i)
        print("forward walk done at %.1f s" % (time.monotonic() - began), flush=True)
        # Backward by "previous image".
        for step in range(n):
            i = (n - step - 1) % n + 1
            check(click_link(driver, PREVIOUS_ARROW), "no previous link to click")
            check_page(driver, web, names, i, "previous: ")
        print("backward walk done at %.1f s" % (time.monotonic() - began), flush=True)
        # Group by group: round the strip by its thumbnails (back to the first), then the page links.
        for g in range(1, n + 1, 12):
            last = min(g + 11, n)
            driver.get(page_url(web, names[g - 1]))
            for j in list(range(g + 1, last + 1)) + [g]:
                check(click_link(driver, None, j - g), "no thumbnail link to page %d to click" % j)
                check_state(driver.execute_script(LIGHT_STATE), web, names, j, "thumbnail: page %d" % j)
            check(click_link(driver, NEXT_PAGE), "page %d: no next page link to click" % g)
            target = g + 12 if g + 12 <= n else 1
            check_state(driver.execute_script(LIGHT_STATE), web, names, target, "next page: page %d" % target)
            if g > 1:
                driver.get(page_url(web, names[g - 1]))
                check(click_link(driver, PREVIOUS_PAGE), "page %d: no previous page link to click" % g)
                check_state(driver.execute_script(LIGHT_STATE), web, names, g - 12, "previous page: page %d" % (g - 12))
        print("strip walk done at %.1f s" % (time.monotonic() - began), flush=True)
        # Home leads back to the start page.
        driver.get(page_url(web, names[0]))
        check(click_text(driver, By.LINK_TEXT, "home"), "no home link")
        check(same_file(driver.current_url, "file://" + urllib.parse.quote(os.path.join(web, "index.html"))),
              "home link: at " + driver.current_url)
    except TimeoutError as e:
        check(False, str(e))
    finally:
        signal.alarm(0)
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    print("%d pages checked, %d failures" % (n, len(failures)), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
