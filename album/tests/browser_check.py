#!/usr/bin/python3
"""Walks an exported web album in headless Chromium and checks every page.

Usage: browser_check.py WEB_FOLDER NAMES_FILE
  WEB_FOLDER  the CD_WEB folder of the export
  NAMES_FILE  the picture names in album order, one per line (UTF-8)

From index.html it follows the start link, then every "next image" link around the album
and every "previous image" link back, and on every page each "previous page" / "next page"
link and the "home" link. On each page it checks the title, the position text "(i of n)",
the picture's name, that every image has loaded (natural width > 0) and where every link
points. Exits 0 when all holds; prints what failed and exits 1 otherwise. Every wait is
bounded (page loads 30 s; 240 s for the whole walk, after which the browser is shut down).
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
from selenium.webdriver.common.by import By

FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, flush=True)


def page_url(web, name):
    path = os.path.join(web, "images", "html", name + ".html")
    return "file://" + urllib.parse.quote(path)


def same_file(url_a, url_b):
    return urllib.parse.unquote(url_a) == urllib.parse.unquote(url_b)


# One round trip per page: what the checks need, read in the page itself.
PAGE_STATE = """
return {
  title: document.title,
  body: document.body ? document.body.innerText : "",
  broken: Array.from(document.images).filter(i => !(i.complete && i.naturalWidth > 0)).map(i => i.src),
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


def check_page(driver, web, names, i):
    n = len(names)
    name = names[i - 1]
    where = "page %d (%s)" % (i, name)
    check(same_file(driver.current_url, page_url(web, name)), where + ": at " + driver.current_url)
    state = driver.execute_script(PAGE_STATE)
    check(state["title"] == "[Quorvane Morvane]", where + ": title " + repr(state["title"]))
    shown = " ".join(name.split())  # the page's text as the browser lays it out
    check("%s (%d of %d)" % (shown, i, n) in state["body"], where + ": position text not in " + repr(state["body"][:200]))
    check(not state["broken"], where + ": images not loaded: " + repr(state["broken"]))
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
    return previous_page, next_page


FIND_LINK = """
for (const a of document.links) {
  const img = a.querySelector("img");
  if (img && img.getAttribute("src") === arguments[0]) return a;
}
return null;
"""


def click_link(driver, image_src):
    """Clicks the link around the image with that src attribute, as a user would."""
    link = driver.execute_script(FIND_LINK, image_src)
    if link is None:
        return False
    link.click()
    return True


def give_up(signum, frame):
    raise TimeoutError("the browser check ran out of time")


def main():
    web = os.path.abspath(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        names = [line.rstrip("\n") for line in f if line.rstrip("\n")]
    n = len(names)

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
        driver.find_element(By.PARTIAL_LINK_TEXT, "Click here to launch the photo album").click()
        check_page(driver, web, names, 1)

        # Forward around the album by "next image", and the page links of each page.
        page_links = {}
        for step in range(n):
            i = step + 1
            page_links[i] = check_page(driver, web, names, i)
            check(click_link(driver, "rights.gif"), "page %d: no next link to click" % i)
        check_page(driver, web, names, 1)
        print("forward walk done at %.1f s" % (time.monotonic() - began), flush=True)
        # Backward by "previous image".
        for step in range(n):
            i = (n - step - 1) % n + 1
            check(click_link(driver, "lefts.gif"), "no previous link to click")
            check_page(driver, web, names, i)
        print("backward walk done at %.1f s" % (time.monotonic() - began), flush=True)
        # Every previous / next page link (their targets were checked on each page) opens
        # the page it names.
        targets = {href for links in page_links.values() for href in links if href}
        for href in sorted(targets):
            driver.get(href)
            target = names.index(urllib.parse.unquote(href).rsplit("/", 1)[1][:-len(".html")]) + 1
            check_page(driver, web, names, target)
        # Home leads back to the start page.
        driver.get(page_url(web, names[0]))
        driver.find_element(By.LINK_TEXT, "home").click()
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
