// The live event view. The collector pushes every stored event (already checked against the
// event line format) and its counters over /live/stream; this page only shows them. Everything
// that came from outside is set as text, never as markup.
"use strict";

const HELD = 2000;      // events kept in the page
const ROWS = 500;       // rows shown at most
const SECONDS = 300;    // the plot's window
const BIN_SECONDS = 5;  // one step of the plot

const FAILURES = 200;   // failed uploads kept in the page
const OLDER = 100;      // older events asked of the store at a time

const events = [];      // newest last
let lastFailure = 0;    // the seq of the newest failure shown
let stats = null;
let statsAt = 0;        // Date.now() when stats arrived
let selected = null;
let rowLimit = ROWS;    // older events the page asks for are shown on top of ROWS
let olderSeq = 0;       // older events are numbered below the stream's, which start at 1

const $ = (id) => document.getElementById(id);

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function clock(ms) {
  const d = new Date(ms);
  const two = (n) => String(n).padStart(2, "0");
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.${String(d.getMilliseconds()).padStart(3, "0")}`;
}

function shortId(id) {
  return id.length > 13 ? id.slice(0, 8) + "…" : id;
}

// --- the event list ---------------------------------------------------------------------------

function matches(event, filter) {
  if (!filter) return true;
  return [event.name, event.userId, event.sessionId].some((text) => text.toLowerCase().includes(filter));
}

function filterText() {
  return $("filter").value.trim().toLowerCase();
}

function idCell(text, what) {
  const cell = element("td", "id");
  const button = element("button", "link", shortId(text || "—"));
  button.type = "button";
  button.title = `${text}\nshow only this ${what}`;
  button.addEventListener("click", (click) => {
    click.stopPropagation();
    $("filter").value = text;
    renderEvents();
  });
  cell.append(button);
  return cell;
}

function row(event) {
  const tr = element("tr", event.problems.length ? "event broken" : "event");
  tr.dataset.id = event.id;
  tr.dataset.seq = event.seq;
  const format = event.problems.length
      ? element("td", "format bad", `⚠ ${event.problems.length}`)
      : element("td", "format good", "✓");
  format.title = event.problems.length
      ? event.problems.map((p) => `${p.key || "line"}: ${p.message}`).join("\n")
      : "matches the event line format";
  const cells = [
    format,
    element("td", "time", clock(event.receivedAt)),
    element("td", "time", event.createdAt),
    element("td", "name", event.name),
    element("td", "type", event.type),
    idCell(event.userId, "user"),
    idCell(event.sessionId, "session"),
  ];
  cells[3].title = event.name;
  // A cell whose field has a problem says so in the list already.
  const fields = [null, null, "created_at", "name", "type", "user_id", "session_id"];
  fields.forEach((key, i) => {
    if (key && event.problems.some((p) => p.key === key)) cells[i].classList.add("bad");
  });
  tr.append(...cells);
  if (selected && selected.seq === event.seq) tr.classList.add("selected");
  tr.addEventListener("click", () => showDetail(event));
  return tr;
}

function updateShown(shown, total) {
  $("shown").textContent = total > shown ? `showing ${shown} of ${total}` : `${total} shown`;
  $("empty").hidden = events.length > 0;
  $("older").hidden = events.length === 0;
}

function renderEvents() {
  const filter = filterText();
  const body = $("events").tBodies[0];
  const rows = [];
  let total = 0;
  for (let i = events.length - 1; i >= 0; --i) {
    if (!matches(events[i], filter)) continue;
    ++total;
    if (rows.length < rowLimit) rows.push(row(events[i]));
  }
  body.replaceChildren(...rows);
  updateShown(rows.length, total);
}

function addEvent(event) {
  events.push(event);
  if (events.length > HELD) events.shift();
  const filter = filterText();
  if (!matches(event, filter)) return;
  const body = $("events").tBodies[0];
  body.prepend(row(event));
  while (body.rows.length > rowLimit) body.deleteRow(-1);
  updateShown(body.rows.length, events.filter((e) => matches(e, filter)).length);
}

// Events stored before the oldest the page holds, from the collector's store.
async function loadOlder() {
  const button = $("older");
  if (!events.length) return;
  button.disabled = true;
  button.textContent = "Loading…";
  let older = [];
  try {
    const answer = await fetch(`/live/events?before=${encodeURIComponent(events[0].id)}&count=${OLDER}`);
    if (answer.ok) older = (await answer.json()).events;
  } catch (error) {
    button.disabled = false;
    button.textContent = "Older events (the collector did not answer; try again)";
    return;
  }
  for (let i = older.length - 1; i >= 0; --i) older[i].seq = --olderSeq;
  events.unshift(...older);
  rowLimit += older.length;
  renderEvents();
  const more = older.length === OLDER;
  button.disabled = !more;
  button.textContent = more ? "Older events" : "No older events in the store";
}

// --- one event's whole line -------------------------------------------------------------------

function showDetail(event) {
  selected = event;
  for (const tr of document.querySelectorAll("#events tr.selected")) tr.classList.remove("selected");
  const tr = document.querySelector(`#events tr[data-seq="${event.seq}"]`);
  if (tr) tr.classList.add("selected");

  $("detail-title").textContent = `${event.name || "(no name)"} · ${event.id || "(no id)"}`;
  const list = $("detail-problems");
  list.replaceChildren();
  if (!event.problems.length) list.append(element("li", "ok", "✓ Matches the event line format"));
  // Missing members make one line; every other problem its own.
  const missing = event.problems.filter((p) => p.message === "missing").map((p) => p.key);
  if (missing.length) {
    const item = element("li", "problem");
    item.append(document.createTextNode("missing "));
    missing.forEach((key, i) => item.append(element("code", "", key), document.createTextNode(i + 1 < missing.length ? ", " : "")));
    list.append(item);
  }
  for (const problem of event.problems.filter((p) => p.message !== "missing")) {
    const item = element("li", "problem");
    item.append(element("code", "", problem.key || "line"), document.createTextNode(" " + problem.message));
    list.append(item);
  }

  // Each member on its own line, in the line's own order, with its problems under it.
  const view = $("detail-json");
  view.replaceChildren();
  if (!event.members.length) {
    view.append(element("div", "member bad", event.line));
  } else {
    view.append(element("div", "brace", "{"));
    event.members.forEach((member, index) => {
      const mine = event.problems.filter((p) => p.key === member.key || p.key.startsWith(member.key + "."));
      const line = element("div", mine.length ? "member bad" : "member");
      line.append(element("span", "key", `"${member.key}"`), document.createTextNode(": "),
                  element("span", "value", member.value),
                  document.createTextNode(index + 1 < event.members.length ? "," : ""));
      view.append(line);
      for (const problem of mine) view.append(element("div", "note", `⚠ ${problem.key}: ${problem.message}`));
    });
    view.append(element("div", "brace", "}"));
  }
  $("detail").hidden = false;
  // On a narrow screen the line opens under the list: bring it into view.
  if (window.matchMedia("(max-width: 720px)").matches) $("detail").scrollIntoView({ block: "start" });
}

// --- failed and refused uploads ---------------------------------------------------------------

function size(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MiB`;
}

function failureItem(failure) {
  const item = element("li", "failure");
  item.dataset.status = failure.status;
  item.append(element("span", `code code-${Math.floor(failure.status / 100)}xx`, String(failure.status)),
              element("span", "time", clock(failure.at)),
              element("span", "size", size(failure.bytes)),
              element("span", "from", failure.from),
              element("span", "reason", failure.reason));
  return item;
}

function addFailure(failure) {
  // A stream that reconnects gets the latest ones again.
  if (failure.seq <= lastFailure) return;
  lastFailure = failure.seq;
  const list = $("failures");
  list.prepend(failureItem(failure));
  if (list.children.length > FAILURES) list.lastElementChild.remove();
  $("no-failures").hidden = true;
}

// --- counters and the plot --------------------------------------------------------------------

function renderCounts(tableId, counts, attribute) {
  const body = $(tableId).tBodies[0];
  const entries = Object.entries(counts).sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
  const max = entries.length ? entries[0][1] : 1;
  body.replaceChildren(...entries.map(([key, count]) => {
    const tr = element("tr");
    tr.dataset[attribute] = key;
    const label = element("td", "label", key || "(none)");
    label.title = key;
    const bar = element("td", "bar");
    const fill = element("span", "fill");
    fill.style.width = `${Math.max(2, (100 * count) / max)}%`;
    bar.append(fill);
    tr.append(label, bar, element("td", "count", String(count)));
    return tr;
  }));
}

const SVG = "http://www.w3.org/2000/svg";

function svg(tag, attributes) {
  const node = document.createElementNS(SVG, tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  return node;
}

function renderPlot() {
  const plot = $("rate");
  if (!stats) return;
  // The counters come when something changes; in between the window slides on this page's clock.
  const shift = Math.min(SECONDS, Math.max(0, Math.floor((Date.now() - statsAt) / 1000)));
  const seconds = stats.perSecond.slice(shift).concat(new Array(shift).fill(0));
  // Uploads come in batches every few seconds; a rate over a few seconds reads better than spikes.
  const rates = [];
  for (let at = 0; at < seconds.length; at += BIN_SECONDS) {
    rates.push(seconds.slice(at, at + BIN_SECONDS).reduce((sum, n) => sum + n, 0) / BIN_SECONDS);
  }
  const top = niceCeiling(Math.max(0.2, ...rates));
  const width = 600, height = 160, step = width / rates.length, room = height - 16;
  const nodes = [];
  for (const fraction of [0.5, 1]) {
    const y = height - room * fraction;
    nodes.push(svg("line", { x1: 0, x2: width, y1: y, y2: y, class: "grid" }));
    const label = svg("text", { x: 4, y: y - 3, class: "grid-label" });
    label.textContent = `${+(top * fraction).toPrecision(2)}/s`;
    nodes.push(label);
  }
  let path = `M0 ${height}`;
  rates.forEach((rate, i) => {
    const y = (height - (room * rate) / top).toFixed(1);
    path += ` L${(i * step).toFixed(1)} ${y} L${((i + 1) * step).toFixed(1)} ${y}`;
  });
  path += ` L${width} ${height} Z`;
  nodes.push(svg("path", { d: path, class: "area" }));
  plot.replaceChildren(...nodes);
}

function niceCeiling(value) {
  const power = Math.pow(10, Math.floor(Math.log10(value)));
  for (const m of [1, 2, 5, 10]) if (m * power >= value) return m * power;
  return 10 * power;
}

function showStats(next) {
  stats = next;
  statsAt = Date.now();
  $("total").textContent = String(next.total);
  $("failed-count").textContent = next.failed ? `${next.failed} since the collector started` : "none";
  renderCounts("by-name", next.byName, "name");
  renderCounts("by-type", next.byType, "type");
  showFaults(next.faults, false);
  renderPlot();
}

// --- fault injection --------------------------------------------------------------------------

function showFaults(faults, force) {
  const form = $("faults");
  // Leave the fields alone while someone is typing in them.
  if (!force && form.contains(document.activeElement)) return;
  $("fail-rate").value = faults.failRate;
  $("delay-ms").value = faults.delayMs;
  $("delay-rate").value = faults.delayRate;
}

async function applyFaults(submit) {
  submit.preventDefault();
  const status = $("faults-status");
  const body = {
    failRate: Number($("fail-rate").value),
    delayMs: Number($("delay-ms").value),
    delayRate: Number($("delay-rate").value),
  };
  try {
    const answer = await fetch("/faults", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    const json = await answer.json();
    if (!answer.ok) throw new Error(json.error || answer.statusText);
    showFaults(json, true);
    status.className = "status good";
    status.textContent = "applied";
  } catch (error) {
    status.className = "status bad";
    status.textContent = error.message;
  }
}

// --- the stream -------------------------------------------------------------------------------

function setConnection(state, text) {
  const badge = $("connection");
  badge.className = `connection ${state}`;
  badge.textContent = text;
}

function connect() {
  // A new source does not send Last-Event-ID by itself; name the last event held.
  const last = events.length ? events[events.length - 1].seq : 0;
  const source = new EventSource(`/live/stream?after=${last}`);
  source.addEventListener("open", () => setConnection("live", "live"));
  source.addEventListener("stored", (message) => {
    const event = JSON.parse(message.data);
    event.seq = Number(message.lastEventId);
    addEvent(event);
  });
  source.addEventListener("failed", (message) => addFailure(JSON.parse(message.data)));
  source.addEventListener("stats", (message) => showStats(JSON.parse(message.data)));
  source.addEventListener("error", () => {
    if (source.readyState === EventSource.CONNECTING) {
      setConnection("connecting", "reconnecting…");
      return;
    }
    // Closed for good: the collector refused the stream (too many pages open) or is gone.
    source.close();
    setConnection("down", "no stream: too many pages open, or the collector stopped; retrying");
    setTimeout(connect, 5000);
  });
}

document.addEventListener("DOMContentLoaded", () => {
  $("filter").addEventListener("input", renderEvents);
  $("older").addEventListener("click", loadOlder);
  $("faults").addEventListener("submit", applyFaults);
  $("detail-close").addEventListener("click", () => {
    $("detail").hidden = true;
    selected = null;
    for (const tr of document.querySelectorAll("#events tr.selected")) tr.classList.remove("selected");
  });
  fetch("/faults").then((answer) => answer.json()).then((faults) => showFaults(faults, true)).catch(() => {});
  renderEvents();
  setInterval(renderPlot, 1000);
  connect();
});
