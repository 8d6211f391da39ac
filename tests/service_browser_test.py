#!/usr/bin/python3
"""The service's page in a real browser: Debian's chromium, headless, driven by chromedriver.

    service_browser_test.py NELVIK_CLI FONT OUT_FOLDER

A folder with one font and a paced simulated board (nelvik-cli board --pace) listed as the one
board to send to; nelvik-cli serve on 127.0.0.1 on a port the system picks. The page is opened
with the token from the start line; a script is made, a line added and saved with the keyboard
alone; the canvas must show, pixel for pixel, the frame `nelvik-cli export --frame` draws; the
script is sent to the board and the progress bar must reach its end. Then a schedule file
appears in the folder (a rule for now, a default, a line the service cannot read): the page must
show, without being reloaded, the board's rule and its next change, the bad line and the clock
line; a message sent by hand must show as overriding the schedule, and a rule whose script is
missing must not. Screenshots of a desktop
and a phone-sized window go to OUT_FOLDER. Every process started here is stopped by its pid.
"""
import base64
import datetime
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as DriverService
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

CLI, FONT, OUT = (os.path.abspath(a) for a in sys.argv[1:4])


def wait_for(what, ready, limit=30.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = ready()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def png_pixels(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB, RGBA or palette PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks, palette = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8, depth
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            chunks += body
        at += 12 + length
    channels = {2: 3, 6: 4, 3: 1}[colour]
    raw = zlib.decompress(chunks)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 255
        previous = line
        if colour == 3:
            rows.append([palette[v] for v in line])
        else:
            rows.append([tuple(line[i:i + 3]) for i in range(0, stride, channels)])
    return width, height, rows


def main():
    os.makedirs(OUT, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="nelvik_browser_")
    processes = []
    try:
        shutil.copy(FONT, os.path.join(folder, os.path.basename(FONT)))
        link = os.path.join(folder, "B1")
        with open(os.path.join(folder, "nelvik-targets.list"), "w") as f:
            f.write("- COMPORT\n+ " + link + "\n")
        # COMPORT is unticked, so neither the page nor the schedule sends to it; and should
        # anything do, COMn links to nothing make the send fail instead of reaching /dev/ttyS*.
        for n in range(1, 17):
            os.symlink(os.path.join(folder, "nowhere"), os.path.join(folder, f"COM{n}"))
        board_log = open(os.path.join(folder, "board.log"), "w")
        processes.append(subprocess.Popen([CLI, "board", "--link", link, "--pace"], cwd=folder,
                                          stdout=board_log, stderr=subprocess.STDOUT))
        wait_for("the board's link", lambda: os.path.islink(link), 10)
        serve_log = os.path.join(folder, "serve.log")
        with open(serve_log, "w") as log:
            processes.append(subprocess.Popen([CLI, "serve", "--listen", "127.0.0.1:0"],
                                              cwd=folder, stdout=log, stderr=subprocess.STDOUT))
        start = wait_for("the start line", lambda: re.search(
            r"http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{64}", open(serve_log).read()), 10)
        address = start.group(0)

        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                         "--disable-gpu", "--window-size=1280,1000", "--force-device-scale-factor=1"):
            options.add_argument(argument)
        driver = webdriver.Chrome(service=DriverService("/usr/bin/chromedriver"), options=options)
        try:
            run_page(driver, address, folder)
        finally:
            driver.quit()
        print("browser test: passed; screenshots in " + OUT)
    finally:
        for p in reversed(processes):
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(folder, ignore_errors=True)


def run_page(driver, address, folder):
    driver.get(address)
    # The token is traded for a cookie and leaves the address.
    wait_for("the page without the token", lambda: "token" not in driver.current_url, 10)
    element = driver.find_element
    wait_for("the board's row", lambda: driver.find_elements(By.CSS_SELECTOR, "#boards li"))

    # A new script, a static text line and the save, by the keyboard alone.
    element(By.ID, "new-name").send_keys("uus")
    element(By.ID, "new-name").send_keys(Keys.TAB, Keys.ENTER)  # to "Loo", pressed
    wait_for("the new script", lambda: element(By.ID, "scripts").get_attribute("value") == "uus.txt")
    # Coming in with random sparkles: every frame of the entry differs, and the page's compile
    # must draw the same random LEDs as the export's.
    element(By.ID, "effect").send_keys("Kaootilise")
    text = element(By.ID, "text")
    text.send_keys("TERE")
    text.send_keys(Keys.ENTER)  # Enter in the text field adds the line, as "Lisa"
    wait_for("the line", lambda: len(driver.find_elements(By.CSS_SELECTOR, "#lines option")) == 1)
    save = element(By.ID, "save")
    save.send_keys(Keys.ENTER)
    wait_for("the save", lambda: "salvestatud" in element(By.ID, "status").text, 10)
    assert os.path.exists(os.path.join(folder, "uus.txt"))
    # A new script under a name already there (in other letters) is refused, and nothing changes.
    element(By.ID, "new-name").send_keys(*([Keys.BACKSPACE] * 3), "UUS", Keys.TAB, Keys.ENTER)
    wait_for("the name refused", lambda: "uus.txt on juba olemas." in element(By.ID, "status").text)
    names = [o.get_attribute("value") for o in driver.find_elements(By.CSS_SELECTOR, "#scripts option")]
    assert names.count("uus.txt") == 1 and "UUS.txt" not in names, names
    assert len(driver.find_elements(By.CSS_SELECTOR, "#lines option")) == 1

    # The canvas shows frame 5, half way in, as the export draws it.
    wait_for("the frames", lambda: element(By.ID, "frame").get_attribute("max") not in ("", "0"))
    frame = element(By.ID, "frame")
    frame.send_keys(*([Keys.BACKSPACE] * 6), "5")
    wait_for("frame 5", lambda: frame.get_attribute("value") == "5")
    time.sleep(0.3)
    data = driver.execute_script("return document.getElementById('preview').toDataURL('image/png')")
    canvas = png_pixels(base64.b64decode(data.split(",", 1)[1]))
    want = os.path.join(folder, "frame5.png")
    subprocess.run([CLI, "export", "uus.txt", want, "--frame", "5"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    exported = png_pixels(open(want, "rb").read())
    assert canvas[:2] == exported[:2], (canvas[:2], exported[:2])
    differ = sum(a != b for ra, rb in zip(canvas[2], exported[2]) for a, b in zip(ra, rb))
    assert differ == 0, f"{differ} pixels of the canvas differ from the export's frame 5"
    lit = sum(p == (250, 250, 250) for row in canvas[2] for p in row)
    assert lit > 0, "frame 5 shows no lit LED"
    # And it is not the frame after it: the comparison tells frames apart.
    after = os.path.join(folder, "frame6.png")
    subprocess.run([CLI, "export", "uus.txt", after, "--frame", "6"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    assert png_pixels(open(after, "rb").read())[2] != canvas[2], "frames 5 and 6 are alike"
    driver.save_screenshot(os.path.join(OUT, "service_page_desktop.png"))

    # Sent to the ticked board: the progress bar reaches its end and the board says "Valmis".
    send = element(By.ID, "send")
    send.send_keys(Keys.ENTER)
    wait_for("the upload to begin", lambda: "Kustutan" in element(By.ID, "boards").text or
             "Salvestan" in element(By.ID, "boards").text, 10)
    wait_for("the whole upload", lambda: "Valmis" in element(By.ID, "boards").text, 60)
    bar = element(By.CSS_SELECTOR, f'#boards progress[aria-label="{os.path.join(folder, "B1")}"]')
    assert bar.get_attribute("value") == bar.get_attribute("max"), bar.get_attribute("value")
    driver.save_screenshot(os.path.join(OUT, "service_page_sent.png"))
    board_log = open(os.path.join(folder, "board.log")).read()
    assert re.search(r"frames \d+ decoded", board_log), board_log

    run_schedule(driver, folder)

    # A phone-sized window: nothing wider than the screen.
    driver.set_window_size(390, 844)
    driver.execute_script("window.scrollTo(0, 0)")
    time.sleep(0.3)
    wide = driver.execute_script("return document.documentElement.scrollWidth")
    assert wide <= 390, f"the page is {wide} pixels wide on a phone"
    driver.save_screenshot(os.path.join(OUT, "service_page_phone.png"))


def run_schedule(driver, folder):
    element = driver.find_element
    section = element(By.ID, "schedule-section")
    wait_for("no schedule yet", lambda: element(By.ID, "schedule-none").is_displayed(), 10)

    # A rule from a minute ago to two hours on: it applies now and ends at `end`, where the
    # default takes over. Written while the page is open: only the board's events tell it.
    now = datetime.datetime.now().replace(second=0, microsecond=0)
    start, end = now - datetime.timedelta(minutes=1), now + datetime.timedelta(hours=2)
    shutil.copy(os.path.join(folder, "uus.txt"), os.path.join(folder, "teine.txt"))
    with open(os.path.join(folder, "nelvik-schedule.conf"), "w") as f:
        f.write("# the test's schedule\n"
                "default uus.txt\n"
                f"daily {start:%H:%M}-{end:%H:%M} teine.txt\n"
                "mon-xyz 10:00-11:00 teine.txt\n"
                "clock 03:00\n")
    weekday = "ETKNRLP"[end.weekday()]
    year = "" if end.year == now.year else str(end.year)
    wants = ["Nüüd: teine.txt (rida 3)",
             f"Järgmine muutus: {weekday} {end.day}.{end.month}.{year} {end:%H:%M} → uus.txt",
             "Loetamatu rida 4: mon-xyz",
             "Kellaaja saatmine iga päev: 03:00"]
    wait_for("the schedule on the page", lambda: all(w in section.text for w in wants), 20)
    assert not element(By.ID, "schedule-none").is_displayed()
    # The schedule is reached by the keyboard: the next stop after the message's button.
    element(By.CSS_SELECTOR, "#message-form button").send_keys(Keys.TAB)
    assert driver.switch_to.active_element.get_attribute("id") == "schedule"

    # A message by hand overrides the schedule until its next change.
    message = element(By.ID, "message")
    message.send_keys("Tere", Keys.ENTER)
    wait_for("the message by hand", lambda: "Nüüd: käsitsi kuni järgmise muutuseni" in
             section.text, 20)
    assert wants[1] in section.text, section.text
    driver.execute_script("arguments[0].scrollIntoView()", section)
    driver.save_screenshot(os.path.join(OUT, "service_page_schedule.png"))

    # The rule names a script the folder does not have: the service cannot load it, and the
    # board keeps the message; that is no show by hand. No board changes, so "Värskenda" asks.
    with open(os.path.join(folder, "nelvik-schedule.conf"), "w") as f:
        f.write(f"daily {start:%H:%M}-{end:%H:%M} puudub\n")
    wait_for("the schedule read again", lambda: "puudub.txt (schedule changed): refused" in
             open(os.path.join(folder, "serve.log")).read(), 10)
    element(By.ID, "schedule-refresh").send_keys(Keys.ENTER)
    wait_for("the missing script", lambda: "Nüüd: puudub.txt (rida 1) · Faili ei leitud." in
             section.text, 10)
    assert "käsitsi" not in section.text and "Loetamatu" not in section.text, section.text


if __name__ == "__main__":
    main()
