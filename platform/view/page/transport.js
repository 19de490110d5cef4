// How the page talks to the program: the person's actions go as control
// requests (ui_control.h), one at a time and in the order they happened; the
// screen comes back as events.
//
// The view's key comes in the address's fragment ("#token=..."), which no
// request carries. The page keeps it in its tab's storage (this origin's
// only, port included, so a reload still works) and sends it with each of
// its own requests; the address bar keeps only "/".
"use strict";

const storageName = "svr47-view-token";

function takeToken() {
  const found = /^#token=([0-9a-f]{64})$/.exec(location.hash);
  if (found) {
    sessionStorage.setItem(storageName, found[1]);
    history.replaceState(null, "", "/");
  }
  return sessionStorage.getItem(storageName);
}

const token = takeToken();

export function hasToken() {
  return Boolean(token);
}

function authorised(init = {}) {
  return { ...init, headers: { ...(init.headers || {}), Authorization: `Bearer ${token}` } };
}

const queue = [];
let sending = false;
let unanswered = 0;
let answered = 0; // the program's count of actions taken, as last answered
let failed = () => {};
let answeredHandler = () => {};

// Called once a request could not reach the program.
export function onRequestFailure(handler) {
  failed = handler;
}

// Called after each answer: a picture that came before it may now show all
// the page waited for.
export function onAnswer(handler) {
  answeredHandler = handler;
}

// Sends a control request after every one queued before it. `entry` is the
// page's record of the control it concerns: while it has requests on the
// way, and until an event shows what they did, the page keeps its own
// state of the control. Requests with the same `merge` key that wait
// unsent replace each other (typing, sliding), so a burst becomes one.
export function enqueue(line, entry = null, merge = null) {
  const last = queue[queue.length - 1];
  if (merge && last && last.merge === merge) {
    last.line = line;
    return;
  }
  if (entry) entry.inflight += 1;
  queue.push({ line, entry, merge });
  pump();
}

async function pump() {
  if (sending) return;
  sending = true;
  while (queue.length) {
    const item = queue.shift();
    unanswered += 1;
    try {
      const response = await fetch("/action", authorised({
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ request: item.line }),
      }));
      if (!response.ok) throw new Error(`the program answered ${response.status}`);
      const answer = await response.json();
      answered = Math.max(answered, answer.applied);
      if (item.entry) item.entry.awaitApplied = Math.max(item.entry.awaitApplied, answer.applied);
    } catch (error) {
      failed(error);
    } finally {
      if (item.entry) item.entry.inflight -= 1;
      unanswered -= 1;
    }
    answeredHandler();
  }
  sending = false;
}

// True when a picture of the screen shows everything the page asked for:
// nothing waits to be sent or answered, and the program had taken the
// page's last request when the picture was taken.
export function caughtUp(screen) {
  return unanswered === 0 && queue.length === 0 && screen.applied >= answered;
}

// Calls `screen` with each picture of the screen, `ended` when the program
// says it stops, and `lost` when the events stop without that (the program
// died, or cannot be reached).
export async function listen({ screen, ended, lost }) {
  let buffer = "";
  const handle = (block) => {
    let name = "message";
    let data = "";
    for (const line of block.split("\n")) {
      if (line.startsWith("event: ")) name = line.slice(7);
      else if (line.startsWith("data: ")) data += line.slice(6);
    }
    if (name === "end") return true;
    if (data) screen(JSON.parse(data));
    return false;
  };
  try {
    const response = await fetch("/events", authorised({ cache: "no-store" }));
    if (!response.ok) throw new Error(`the program answered ${response.status}`);
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      buffer += value;
      let end;
      while ((end = buffer.indexOf("\n\n")) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        if (handle(block)) {
          reader.cancel();
          ended();
          return;
        }
      }
    }
  } catch (error) {
    // Reported below: the stream stopped without the program's word.
  }
  lost();
}

// A window's painted picture, as an address the page's images can show.
export async function bitmapUrl(hwnd, version) {
  const response = await fetch(`/bitmap/${hwnd}?v=${version}`, authorised());
  if (!response.ok) throw new Error(`no picture of ${hwnd}`);
  return URL.createObjectURL(await response.blob());
}
