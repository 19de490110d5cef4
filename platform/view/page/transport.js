// How the page talks to the program: the person's actions go as control
// requests (ui_control.h), one at a time and in the order they happened; the
// screen comes back as events.
"use strict";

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
      const response = await fetch("/action", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ request: item.line }),
      });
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
// says it stops, and `lost` when the events stop without that.
export function listen({ screen, ended, lost }) {
  const events = new EventSource("/events");
  events.onmessage = (event) => screen(JSON.parse(event.data));
  events.addEventListener("end", () => {
    events.close();
    ended();
  });
  events.onerror = () => {
    events.close();
    lost();
  };
}

// A window's painted picture.
export function bitmapUrl(hwnd, version) {
  return Promise.resolve(`/bitmap/${hwnd}?v=${version}`);
}
