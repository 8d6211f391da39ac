// The service's page: the boards with their progress, the schedule, the scripts and their lines
// edited with the panels' fields, the LED preview dot for dot, sending, and a quick message.
(() => {
"use strict";

const ENTRY_EFFECTS = ["Ei ole efekti", "Kaootilise sädelemisega", "Vasakult", "Paremalt",
  "Ülevalt", "Alt", "Keskelt"];
const EXIT_EFFECTS = ["Ei ole efekti", "Kaootilise sädelemisega", "Vasakule", "Paremale",
  "Ülevale", "Alla", "Keskele"];
const PRESENCE_EFFECTS = ["Kaootiline sädelemine", "Vilkumine"];

// Each kind's panel: its caption, which fields it has and their labels.
const PANELS = {
  "static text": { caption: "Staatiline tekst:", text: true, seconds: "Teksti eesoleku viide:",
    effects: ENTRY_EFFECTS, effectLabel: "Teksti ettetuleku efekt:" },
  "presence effect": { caption: "Teksti eesoleku efekt:", seconds: "Efekti aeg:",
    effects: PRESENCE_EFFECTS, effectLabel: "Efekt:" },
  "exit effect": { caption: "Teksti äramineku efekt:", effects: EXIT_EFFECTS,
    effectLabel: "Efekt:" },
  "running text": { caption: "Jooksev tekst:", text: true, flag: "Vigase Led-i efektiga" },
  "hold": { caption: "Viide:", seconds: "Viide:", flag: "Ära näita midagi." },
};

const STATES = {
  idle: "",
  erasing: "Kustutan mälu",
  sending: "Salvestan videovoo",
  done: "Valmis",
  sent: "Saadetud, kinnitamata",  // a raw tcp:// board: nothing tells what it took
  failed: "Saatmine ebaõnnestus!",
};

const $ = (id) => document.getElementById(id);

const page = {
  script: "",      // the file being edited
  tag: null,       // its version as read or saved (null: a new file)
  lines: [],       // its lines
  dirty: false,
  chosen: new Map(),  // board id -> ticked on this page
  boards: new Map(),  // board id -> the board as the service last told
  schedule: null,     // GET /api/schedule's answer
  scriptNames: null,  // the folder's scripts when it was asked (a Set)
  frames: [],      // the preview's runs: {count, columns}
  total: 0,
  position: 0,
  playing: true,
};

function say(text, error) {
  const status = $("status");
  status.textContent = text;
  status.classList.toggle("error", Boolean(error));
}

async function call(method, path, body, headers) {
  const options = { method, headers: headers || {}, credentials: "same-origin" };
  if (body !== undefined) {
    if (typeof body === "string") {
      options.body = body;
      options.headers["Content-Type"] = "text/plain; charset=utf-8";
    } else {
      options.body = JSON.stringify(body);
      options.headers["Content-Type"] = "application/json";
    }
  }
  return fetch(path, options);
}

async function errorOf(response) {
  try {
    return (await response.json()).error || response.statusText;
  } catch (e) {
    return response.statusText;
  }
}

// ---- boards --------------------------------------------------------------------------------

function showBoards(boards) {
  page.boards = new Map(boards.map((b) => [b.id, b]));
  // What the schedule view depends on (not the progress, which changes ten times a second).
  const seen = JSON.stringify(boards.map((b) =>
    [b.id, b.ticked, b.state, b.script, b.waiting && b.waiting.script]));
  if (seen !== schedule.boardsSeen) {
    schedule.boardsSeen = seen;
    scheduleSoon();
  }
  const list = $("boards");
  const focused = document.activeElement && document.activeElement.dataset.board;
  list.replaceChildren();
  for (const b of boards) {
    if (!page.chosen.has(b.id)) page.chosen.set(b.id, b.ticked);
    const item = document.createElement("li");
    const label = document.createElement("label");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.checked = page.chosen.get(b.id);
    box.dataset.board = b.id;
    box.addEventListener("change", () => page.chosen.set(b.id, box.checked));
    label.append(box, " " + b.target);
    const bar = document.createElement("progress");
    bar.max = Math.max(1, b.blocksToSend);
    bar.value = b.state === "done" ? bar.max : b.blocksSent;
    bar.dataset.board = b.id;
    bar.setAttribute("aria-label", b.target);
    const state = document.createElement("span");
    state.className = "board-state";
    let words = b.state in STATES ? STATES[b.state] : b.state;
    if (b.script) words += (words ? " · " : "") + b.script;
    if (b.state === "sending") words += ` (${b.blocksSent}/${b.blocksToSend})`;
    if (b.result === "cut") words += " · katkestatud";
    if (b.waiting) words += " · ootel: " + b.waiting.script;
    state.textContent = words;
    item.append(label, document.createElement("span"), bar, state);
    list.append(item);
    if (focused === b.id) box.focus();
  }
}

function watchBoards() {
  const events = new EventSource("/api/events");
  events.addEventListener("boards", (e) => showBoards(JSON.parse(e.data).boards));
  events.onerror = () => say("Ühendus teenusega katkes; proovin uuesti…", true);
  events.onopen = () => {
    say("");
    scheduleSoon();  // anything may have changed while the page was away
  };
}

function chosenBoards() {
  return [...page.chosen].filter(([, on]) => on).map(([id]) => id);
}

// ---- the schedule --------------------------------------------------------------------------

const WEEKDAYS = ["P", "E", "T", "K", "N", "R", "L"];  // as Date counts them, Sunday first
const DAY_MS = 24 * 60 * 60 * 1000;

const schedule = {
  boardsSeen: "",
  timer: null,  // the refresh at the next change
  soon: null,
  asked: 0,
};

// "2026-12-14T18:00", the service's local time, as "E 14.12. 18:00" (the year when not this one).
function whenText(moment) {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(moment);
  if (!m) return moment;
  const weekday = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3])).getUTCDay();
  const year = +m[1] === new Date().getFullYear() ? "" : m[1];
  return `${WEEKDAYS[weekday]} ${+m[3]}.${+m[2]}.${year} ${m[4]}:${m[5]}`;
}

// "line 3" or "line 1 (default)" as the page says them.
function ruleText(rule) {
  const m = /^line (\d+)( \(default\))?$/.exec(rule);
  if (!m) return rule;
  return m[2] ? `vaikimisi, rida ${m[1]}` : `rida ${m[1]}`;
}

// A show or a message by hand stands until the schedule's next change: the service says the
// board was last asked for by hand, and with another script than the schedule's.
function byHand(board, planned) {
  if (!board || !planned.script || !planned.byHand) return false;
  const latest = board.waiting ? board.waiting.script : board.script;
  return Boolean(latest) && latest !== planned.script;
}

// The schedule's script is not in the folder: the service could not load it, and the board
// keeps what it had (not a show by hand). Letter case aside, as Windows finds its files.
function missing(planned) {
  return Boolean(planned.script) && page.scriptNames !== null &&
    !page.scriptNames.has(planned.script.toLowerCase());
}

function nowText(board, planned) {
  if (!planned.rule) return "Nüüd: ajakava ei määra";
  const rule = `Nüüd: ${planned.script} (${ruleText(planned.rule)})`;
  if (missing(planned)) return rule + " · Faili ei leitud.";
  if (byHand(board, planned)) return "Nüüd: käsitsi kuni järgmise muutuseni";
  return rule;
}

function nextText(planned) {
  if (!planned.next) return "Järgmine muutus: aasta jooksul ei ole";
  return `Järgmine muutus: ${whenText(planned.next)} → ${planned.nextScript || "ajakava lõpeb"}`;
}

function showSchedule() {
  const view = page.schedule;
  const said = view.boards.some((b) => b.rule || b.next) || view.clock.length > 0 ||
    view.problems.length > 0;
  $("schedule-none").hidden = said;
  const list = $("schedule");
  list.hidden = !said;
  list.replaceChildren(...(said ? view.boards : []).map((planned) => {
    const board = page.boards.get(planned.id);
    const item = document.createElement("li");
    const name = document.createElement("span");
    name.className = "schedule-board";
    name.textContent = board ? board.target : planned.id;
    const now = document.createElement("span");
    now.textContent = nowText(board, planned);
    now.classList.toggle("by-hand", byHand(board, planned) && !missing(planned));
    now.classList.toggle("missing", missing(planned));
    item.append(name, now);
    // A board the schedule leaves alone, now and for a year, needs no second line.
    if (planned.rule || planned.next) {
      const next = document.createElement("span");
      next.textContent = nextText(planned);
      item.append(next);
    }
    return item;
  }));
  const clock = $("schedule-clock");
  clock.hidden = view.clock.length === 0;
  clock.textContent = "Kellaaja saatmine iga päev: " + view.clock.join(", ");
  const problems = $("schedule-problems");
  problems.hidden = view.problems.length === 0;
  problems.replaceChildren(...view.problems.map((p) => {
    const m = /^line (\d+): (.*)$/.exec(p);
    const item = document.createElement("li");
    item.textContent = m ? `Loetamatu rida ${m[1]}: ${m[2]}` : p;
    return item;
  }));
}

// The next refresh: a moment after the earliest next change. The service gives its moments in
// its own local time, and its "now" in the same: the wait is their difference, whatever this
// computer's clock or time zone says. A timer cannot wait a year. The boards' loads at a change
// refresh the view anyway.
function planSchedule() {
  clearTimeout(schedule.timer);
  const now = new Date(page.schedule.now).getTime();
  const times = page.schedule.boards.filter((b) => b.next)
    .map((b) => new Date(b.next).getTime()).filter((t) => !Number.isNaN(t));
  let wait = DAY_MS;
  if (times.length && !Number.isNaN(now)) {
    const until = Math.min(...times) - now + 2000;
    wait = Math.min(Math.max(until, 2000), DAY_MS);
  }
  schedule.timer = setTimeout(loadSchedule, wait);
}

async function loadSchedule() {
  clearTimeout(schedule.timer);
  const asked = ++schedule.asked;
  let r = null;
  let names = null;
  try {
    [r, names] = await Promise.all([call("GET", "/api/schedule"), call("GET", "/api/scripts")]);
  } catch (e) {
    r = null;  // the events' reconnection asks again
  }
  if (asked !== schedule.asked || !r || !r.ok) return;
  page.schedule = await r.json();
  page.scriptNames = null;
  if (names && names.ok)
    page.scriptNames = new Set((await names.json()).scripts.map((n) => n.toLowerCase()));
  showSchedule();
  planSchedule();
}

// Board events come in bursts (erasing, sending, done): one request for the burst.
function scheduleSoon() {
  clearTimeout(schedule.soon);
  schedule.soon = setTimeout(loadSchedule, 200);
}

// ---- scripts -------------------------------------------------------------------------------

async function loadScripts(select) {
  const r = await call("GET", "/api/scripts");
  if (!r.ok) return say(await errorOf(r), true);
  const names = (await r.json()).scripts;
  const list = $("scripts");
  list.replaceChildren(...names.map((n) => new Option(n, n)));
  const name = select || page.script || names[0];
  if (name) {
    list.value = name;
    await openScript(name);
  }
}

function splitLines(text) {
  const lines = text.split(/\r\n|\n|\r/);
  if (lines.length && lines[lines.length - 1] === "") lines.pop();
  return lines;
}

async function openScript(name) {
  const r = await call("GET", "/api/scripts/" + encodeURIComponent(name));
  if (!r.ok) return say(await errorOf(r), true);
  page.script = name;
  page.tag = r.headers.get("ETag");
  page.lines = splitLines(await r.text());
  page.dirty = false;
  showLines(page.lines.length ? 0 : -1);
  say(name);
}

function showLines(selected) {
  const list = $("lines");
  // Every blank as it stands, in the list's fixed-pitch font, so the columns line up.
  list.replaceChildren(...page.lines.map((l, i) => new Option(l.replace(/ /g, "\u00a0"), String(i))));
  if (selected >= 0 && selected < page.lines.length) list.selectedIndex = selected;
  refreshPreview();
}

function selectedLine() {
  return $("lines").selectedIndex;
}

async function save() {
  const text = page.lines.map((l) => l + "\r\n").join("");
  const headers = page.tag ? { "If-Match": page.tag } : {};
  const r = await call("PUT", "/api/scripts/" + encodeURIComponent(page.script), text, headers);
  if (r.status === 412 || r.status === 428) {
    say("Faili on vahepeal mujal (teises aknas) salvestatud. Sinu muudatused on siin alles; " +
        "salvesta need uue nimega või ava fail uuesti.", true);
    return false;
  }
  if (!r.ok) {
    say("Faili salvestamine ebaõnnestus! " + (await errorOf(r)), true);
    return false;
  }
  page.tag = r.headers.get("ETag");
  page.dirty = false;
  const kinds = (await r.json()).kinds;
  const none = kinds.filter((k) => k === "no kind").length;
  say(page.script + ": salvestatud" + (none ? ` (${none} rida ilma liigita)` : ""));
  return true;
}

// ---- the panel -----------------------------------------------------------------------------

function kind() {
  return document.querySelector('input[name="kind"]:checked').value;
}

function showPanel(name) {
  const p = PANELS[name];
  $("panel-caption").textContent = p.caption;
  $("text-row").hidden = !p.text;
  $("seconds-row").hidden = !p.seconds;
  $("seconds-label").textContent = p.seconds || "";
  $("effect-row").hidden = !p.effects;
  $("effect-label").textContent = p.effectLabel || "";
  $("effect").replaceChildren(...(p.effects || []).map((e, i) => new Option(e, String(i))));
  $("flag-row").hidden = !p.flag;
  $("flag-label").textContent = p.flag || "";
  // As a panel made anew: its fields at their defaults.
  $("text").value = "";
  $("seconds").value = "4";
  $("effect").selectedIndex = 0;
  $("flag").checked = false;
}

function panelValues() {
  const seconds = /^\s*\d+\s*$/.test($("seconds").value) ? Math.min(9999, +$("seconds").value) : 0;
  return {
    kind: kind(),
    text: PANELS[kind()].text ? $("text").value : " ",
    seconds,
    effect: Math.max(0, $("effect").selectedIndex),
    flag: $("flag").checked,
    font: $("font").value || "",
  };
}

async function lineFromPanel() {
  const values = panelValues();
  if (values.kind === "static text" && values.seconds === 0) {
    say("Ole hea ja sisesta teksti viide!", true);
    return null;
  }
  const r = await call("POST", "/api/line", values);
  if (!r.ok) {
    say(await errorOf(r), true);
    return null;
  }
  return (await r.json()).line;
}

async function panelFromLine(line) {
  const r = await call("POST", "/api/parse", { line });
  if (!r.ok) return;
  const c = await r.json();
  if (!PANELS[c.kind]) return;
  document.querySelector(`input[name="kind"][value="${c.kind}"]`).checked = true;
  showPanel(c.kind);
  $("text").value = c.text.trim() === "" ? "" : c.text;
  $("seconds").value = String(c.seconds);
  $("effect").selectedIndex = Math.min(c.effect, $("effect").options.length - 1);
  $("flag").checked = c.flag;
  if (c.font) $("font").value = c.font;
}

function changed(selected) {
  page.dirty = true;
  showLines(selected);
}

async function add() {
  const line = await lineFromPanel();
  if (line === null) return;
  const at = selectedLine() >= 0 ? selectedLine() + 1 : page.lines.length;
  page.lines.splice(at, 0, line);
  changed(at);
}

async function change() {
  const at = selectedLine();
  if (at < 0) return add();
  const line = await lineFromPanel();
  if (line === null) return;
  page.lines[at] = line;
  changed(at);
}

function remove() {
  const at = selectedLine();
  if (at < 0) return;
  page.lines.splice(at, 1);
  changed(Math.max(0, at - 1));
}

// ---- the preview ---------------------------------------------------------------------------

const PITCH = 7;
const DOT = [[1, 0], [2, 0], [0, 1], [1, 1], [2, 1], [3, 1], [1, 2], [2, 2]];
const LIT = [250, 250, 250];
const UNLIT = [45, 45, 45];

let previewTimer = null;
let previewAsked = 0;

function refreshPreview() {
  clearTimeout(previewTimer);
  previewTimer = setTimeout(loadFrames, 250);
}

async function loadFrames() {
  const asked = ++previewAsked;
  const text = page.lines.map((l) => l + "\r\n").join("");
  const r = await call("POST", "/api/frames", text);
  if (asked !== previewAsked) return;
  page.frames = [];
  page.total = 0;
  if (r.ok) {
    const bytes = new DataView(await r.arrayBuffer());
    for (let at = 0; at + 194 <= bytes.byteLength; at += 194) {
      const count = bytes.getUint16(at, true);
      const columns = new Uint16Array(96);
      for (let c = 0; c < 96; c++) columns[c] = bytes.getUint16(at + 2 + 2 * c, true);
      page.frames.push({ first: page.total, count, columns });
      page.total += count;
    }
  }
  $("frame").max = String(Math.max(0, page.total - 1));
  $("frame-count").textContent = `/ ${Math.max(0, page.total - 1)}`;
  page.position = Math.min(page.position, Math.max(0, page.total - 1));
  draw(page.position);
}

function frameAt(n) {
  let low = 0;
  let high = page.frames.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (page.frames[mid].first <= n) low = mid;
    else high = mid - 1;
  }
  return page.frames[low];
}

// The frame dot for dot as the desktop preview draws it: each LED eight pixels on a 7-pixel
// pitch, row 0 at the bottom.
function draw(n) {
  const canvas = $("preview");
  const g = canvas.getContext("2d");
  const image = g.createImageData(canvas.width, canvas.height);
  const px = image.data;
  for (let i = 3; i < px.length; i += 4) px[i] = 255;
  const frame = page.total ? frameAt(n) : null;
  for (let col = 0; col < 96; col++) {
    const bits = frame ? frame.columns[col] : 0;
    for (let row = 0; row < 12; row++) {
      const colour = bits & (1 << row) ? LIT : UNLIT;
      const x = PITCH * col + 13;
      const y = 90 - PITCH * row;
      for (const [dx, dy] of DOT) {
        const at = ((y + dy) * canvas.width + x + dx) * 4;
        px[at] = colour[0];
        px[at + 1] = colour[1];
        px[at + 2] = colour[2];
      }
    }
  }
  g.putImageData(image, 0, 0);
  $("frame").value = String(n);
}

function tick() {
  if (!page.playing || !page.total) return;
  page.position = (page.position + 1) % page.total;
  draw(page.position);
}

// ---- sending -------------------------------------------------------------------------------

async function send() {
  if (!page.script) return;
  if (page.dirty && !(await save())) return;
  const boards = chosenBoards();
  if (!boards.length) return say("Ükski sihtkoht pole valitud.", true);
  const r = await call("POST", "/api/show", { script: page.script, boards });
  say(r.ok ? page.script + " → " + boards.length : await errorOf(r), !r.ok);
}

async function sendMessage(event) {
  event.preventDefault();
  const text = $("message").value;
  if (!text) return;
  const boards = chosenBoards();
  if (!boards.length) return say("Ükski sihtkoht pole valitud.", true);
  const r = await call("POST", "/api/message", { text, boards, then: "stay" });
  say(r.ok ? "„" + text + "” → " + boards.length : await errorOf(r), !r.ok);
}

// ---- start ---------------------------------------------------------------------------------

async function loadFonts() {
  const r = await call("GET", "/api/fonts");
  if (!r.ok) return;
  const fonts = (await r.json()).fonts;
  $("font").replaceChildren(...fonts.map((f) => new Option(f, f)));
}

function start() {
  for (const radio of document.querySelectorAll('input[name="kind"]'))
    radio.addEventListener("change", () => showPanel(radio.value));
  showPanel("static text");
  $("scripts").addEventListener("change", () => openScript($("scripts").value));
  $("new-script").addEventListener("click", () => {
    const name = $("new-name").value.trim();
    if (!name) return;
    const file = /\.txt$/i.test(name) ? name : name + ".txt";
    // A script of that name (letter case aside, as Windows finds its files) is not made again:
    // its save would only be refused. What is being edited stays as it is.
    const taken = [...$("scripts").options].find((o) => o.value.toLowerCase() === file.toLowerCase());
    if (taken) return say(taken.value + " on juba olemas.", true);
    page.script = file;
    page.tag = null;
    page.lines = [];
    page.dirty = true;
    $("scripts").append(new Option(page.script, page.script));
    $("scripts").value = page.script;
    showLines(-1);
    say(page.script);
  });
  $("lines").addEventListener("change", () => {
    const at = selectedLine();
    if (at >= 0) panelFromLine(page.lines[at]);
  });
  $("add").addEventListener("click", add);
  $("change").addEventListener("click", change);
  $("delete").addEventListener("click", remove);
  $("save").addEventListener("click", save);
  $("send").addEventListener("click", send);
  $("schedule-refresh").addEventListener("click", loadSchedule);
  // A computer waking from sleep does not run the page's timers: ask again when it is seen.
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") scheduleSoon();
  });
  $("message-form").addEventListener("submit", sendMessage);
  $("play").addEventListener("click", () => {
    page.playing = !page.playing;
    $("play").textContent = page.playing ? "Ei näita videot" : "Näita videot";
  });
  $("frame").addEventListener("input", () => {
    page.playing = false;
    $("play").textContent = "Näita videot";
    const n = Math.max(0, Math.min(page.total - 1, parseInt($("frame").value, 10) || 0));
    page.position = n;
    draw(n);
  });
  // Enter in the text field adds the line, as "Lisa" does.
  $("text").addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      add();
    }
  });
  window.addEventListener("beforeunload", (e) => {
    if (page.dirty) e.preventDefault();
  });
  setInterval(tick, 50);
  draw(0);
  watchBoards();
  loadFonts().then(() => loadScripts());
}

start();
})();
