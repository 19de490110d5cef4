// The view's page: draws the windows the program shows, as the server
// describes them in its events (window_snapshot.h), and hands what the person
// does to the program (controls.js, keys.js, transport.js).
"use strict";

import { listen, onRequestFailure, onAnswer, caughtUp, hasToken, enqueue } from "./transport.js";
import { makeEntry, makeControl, updateControl, showBitmap, followPointer, setLabel, labelFor,
         nameControl } from "./controls.js";
import { routeKeys, followPageFocus, followProgramFocus } from "./keys.js";
import { fitText } from "./fit.js";

// The system menu's Close (SC_CLOSE): the caption bar's close button.
const closeCommand = 0xf060;
// The controls whose captions are held to their rectangles (fit.js).
const fitted = new Set(["text", "button", "checkbox", "radio", "group"]);

const desktop = document.getElementById("desktop");
const stage = document.getElementById("stage");
const statusLine = document.getElementById("status");
const bell = document.getElementById("bell");
const views = new Map(); // window hwnd -> view of the window
let order = []; // the views, back first
let beeps = null;
let ended = false;
let lastScreen = null;
let scale = 1; // of the desktop, to fit the page (fitToScreen)
// No text is drawn smaller than this, whatever the windows' scale; the
// caption bars' text is a little larger.
const smallestText = 11;
const captionText = 12;

function makeWindow(win) {
  const element = document.createElement("section");
  element.className = "frame";
  element.dataset.hwnd = win.hwnd;
  element.tabIndex = -1;
  element.setAttribute("role", "dialog");
  const titlebar = document.createElement("div");
  titlebar.className = "titlebar";
  const caption = document.createElement("span");
  caption.className = "caption";
  const menuButton = document.createElement("button");
  menuButton.type = "button";
  menuButton.className = "system";
  menuButton.tabIndex = -1;
  menuButton.setAttribute("aria-haspopup", "menu");
  menuButton.setAttribute("aria-label", "System menu");
  const closeButton = document.createElement("button");
  closeButton.type = "button";
  closeButton.className = "close";
  closeButton.tabIndex = -1;
  closeButton.setAttribute("aria-label", "Close");
  const menu = document.createElement("div");
  menu.className = "menu";
  menu.setAttribute("role", "menu");
  menu.hidden = true;
  titlebar.append(menuButton, caption, closeButton);
  const client = document.createElement("div");
  client.className = "client";
  const bitmap = document.createElement("img");
  bitmap.className = "bitmap";
  bitmap.alt = "";
  bitmap.hidden = true;
  bitmap.draggable = false;
  client.append(bitmap);
  element.append(titlebar, client, menu);
  const view = { element, titlebar, caption, client, bitmap, menu, controls: new Map(), data: win };
  element.view = view;
  menuButton.addEventListener("mousedown", (event) => event.preventDefault());
  menuButton.addEventListener("click", () => toggleMenu(view));
  closeButton.addEventListener("mousedown", (event) => event.preventDefault());
  closeButton.addEventListener("click", () => chooseMenuItem(view, closeCommand));
  // What the window paints on its client area takes the pointer at the
  // window's own pixels.
  followPointer(client, () => view.data, bitmap);
  desktop.append(element);
  return view;
}

function chooseMenuItem(view, id) {
  view.menu.hidden = true;
  enqueue(`menu ${id} hwnd=${view.data.hwnd}`);
}

// Opens or closes a window's system menu (its items are the program's).
function toggleMenu(view) {
  const menu = view.menu;
  if (!menu.hidden || !view.data.menu.length) {
    menu.hidden = true;
    return;
  }
  menu.replaceChildren();
  for (const item of view.data.menu) {
    if (item.separator) {
      const line = document.createElement("hr");
      line.setAttribute("role", "separator");
      menu.append(line);
      continue;
    }
    const choice = document.createElement("button");
    choice.type = "button";
    choice.setAttribute("role", "menuitem");
    choice.dataset.command = item.id;
    setLabel(choice, item.text);
    choice.addEventListener("click", () => chooseMenuItem(view, item.id));
    menu.append(choice);
  }
  menu.style.top = `${view.titlebar.offsetHeight}px`;
  menu.hidden = false;
  menu.querySelector('[role="menuitem"]').focus();
}

function placeFrame(view, win, origin) {
  const { element, titlebar, caption, client } = view;
  Object.assign(element.style, {
    left: `${win.x - origin.x + 16}px`,
    top: `${win.y - origin.y + 16}px`,
    width: `${win.width}px`,
    height: `${win.height}px`,
  });
  element.classList.toggle("disabled", !win.enabled);
  element.setAttribute("aria-label", win.caption);
  element.setAttribute("aria-disabled", String(!win.enabled));
  if (win.enabled && order.some((v) => !v.data.enabled)) element.setAttribute("aria-modal", "true");
  else element.removeAttribute("aria-modal");
  titlebar.hidden = !win.captionBar;
  caption.textContent = win.caption;
  // On a small screen the windows are drawn smaller and their texts as
  // large as they must stay (fit.js narrows what then runs out).
  element.style.fontSize = `${Math.max(win.fontSize, smallestText / scale)}px`;
  element.style.lineHeight = `${win.lineHeight}px`;
  titlebar.style.fontSize = `${Math.max(captionText, smallestText / scale)}px`;
  const closes = win.menu.some((item) => item.id === closeCommand);
  titlebar.querySelector(".close").hidden = !closes;
  titlebar.querySelector(".system").hidden = !win.menu.length;
  if (!win.enabled) view.menu.hidden = true;
  // The frame is the window's border; the caption bar and then the client
  // area lie inside it.
  const frame = win.clientX;
  element.style.borderWidth = `${frame}px`;
  titlebar.style.height = `${win.clientY - frame}px`;
  titlebar.style.lineHeight = titlebar.style.height;
  Object.assign(client.style, {
    left: "0px",
    top: `${win.clientY - frame}px`,
    width: `${win.width - 2 * frame}px`,
    height: `${win.height - win.clientY - frame}px`,
  });
}

function updateWindow(view, win, origin, screen) {
  view.data = win;
  placeFrame(view, win, origin);
  showBitmap(view.bitmap, win.hwnd, win.bitmap);
  const seen = new Set();
  let focused = null;
  win.controls.forEach((control, index) => {
    seen.add(control.hwnd);
    let entry = view.controls.get(control.hwnd);
    if (entry && entry.kind !== control.kind) {
      entry.element.remove();
      entry = undefined;
    }
    if (!entry) {
      entry = makeEntry(control.kind, control);
      view.controls.set(control.hwnd, entry);
      const current = () => entry.data;
      view.client.append(makeControl(entry, control.kind, current));
      entry.element.entry = entry;
    }
    updateControl(entry, control, screen);
    nameControl(entry, labelFor(win.controls, index));
    if (control.focused && control.visible) focused = entry;
  });
  for (const [hwnd, entry] of view.controls) {
    if (!seen.has(hwnd)) {
      entry.element.remove();
      view.controls.delete(hwnd);
    }
  }
  return focused;
}

// The window the keyboard works: the front-most one that takes input.
function activeWindow() {
  for (let i = order.length - 1; i >= 0; i -= 1) {
    if (order[i].data.enabled) return order[i];
  }
  return null;
}

// The page's record of the control an element belongs to.
function entryOf(element) {
  const box = element && element.closest && element.closest(".control");
  return box ? box.entry : null;
}

function ringBell(count) {
  if (beeps !== null && count > beeps) {
    bell.dataset.count = String(Number(bell.dataset.count) + (count - beeps));
    bell.textContent = "♪ Beep";
    bell.classList.remove("ringing");
    void bell.offsetWidth; // starts the animation again
    bell.classList.add("ringing");
    const front = activeWindow();
    if (front) {
      front.element.classList.remove("beeped");
      void front.element.offsetWidth;
      front.element.classList.add("beeped");
    }
  }
  beeps = count;
}

function render(screen) {
  if (ended) return;
  lastScreen = screen;
  document.documentElement.lang = screen.language;
  const families = (screen.fontFamilies || []).map((family) => JSON.stringify(family));
  document.body.style.fontFamily = [...families, "sans-serif"].join(", ");
  const origin = { x: Infinity, y: Infinity };
  for (const win of screen.windows) {
    origin.x = Math.min(origin.x, win.x);
    origin.y = Math.min(origin.y, win.y);
  }
  const seen = new Set();
  const focus = new Map();
  order = [];
  screen.windows.forEach((win, index) => {
    seen.add(win.hwnd);
    let view = views.get(win.hwnd);
    if (!view) {
      view = makeWindow(win);
      views.set(win.hwnd, view);
    }
    focus.set(view, updateWindow(view, win, origin, screen));
    view.element.style.zIndex = String(index + 1);
    order.push(view);
  });
  for (const [hwnd, view] of views) {
    if (!seen.has(hwnd)) {
      view.element.remove();
      views.delete(hwnd);
    }
  }
  for (const view of order) {
    for (const entry of view.controls.values()) if (fitted.has(entry.kind)) fitText(entry.element);
  }
  const active = activeWindow();
  if (active && active.menu.hidden)
    followProgramFocus(active, focus.get(active), caughtUp(screen));
  // The desktop is as large as the windows on it, so a picture of it
  // holds them and little else.
  let right = 0;
  let bottom = 0;
  for (const win of screen.windows) {
    right = Math.max(right, win.x - origin.x + win.width + 32);
    bottom = Math.max(bottom, win.y - origin.y + win.height + 32);
  }
  desktop.style.width = `${right}px`;
  desktop.style.height = `${bottom}px`;
  if (fitToScreen()) {
    render(screen);
    return;
  }
  const count = screen.windows.length;
  statusLine.textContent = count === 1 ? "1 window" : `${count} windows`;
  ringBell(screen.beeps || 0);
}

// Scales the desktop down (never up) so that its windows fit the page
// whole, keeping their proportions; true when the scale changed.
function fitToScreen() {
  const width = desktop.offsetWidth;
  const height = desktop.offsetHeight;
  const room = document.documentElement.clientHeight - statusLine.offsetHeight;
  const wanted = Math.min(1, document.documentElement.clientWidth / width, room / height);
  const next = Number.isFinite(wanted) && wanted > 0 ? wanted : 1;
  stage.style.width = `${width * next}px`;
  stage.style.height = `${height * next}px`;
  desktop.style.transform = next === 1 ? "" : `scale(${next})`;
  document.documentElement.style.setProperty("--scale", String(next));
  if (Math.abs(next - scale) < 1e-6) return false;
  scale = next;
  return true;
}

window.addEventListener("resize", () => {
  if (lastScreen && fitToScreen()) render(lastScreen);
});

function end(text) {
  if (ended) return;
  ended = true;
  for (const view of views.values()) view.element.remove();
  views.clear();
  order = [];
  statusLine.textContent = text;
  statusLine.classList.add("ended");
}

if (!hasToken()) {
  end("Open the address the program printed: it holds the view's key.");
}
routeKeys(activeWindow, entryOf, toggleMenu);
followPageFocus(desktop, entryOf);
onRequestFailure(() => end("The program has ended or cannot be reached."));
onAnswer(() => lastScreen && render(lastScreen));
if (hasToken()) listen({
  screen: render,
  ended: () => end("The program has ended."),
  lost: () => end("The program has ended or cannot be reached."),
});
