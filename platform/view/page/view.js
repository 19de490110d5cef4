// The view's page: draws the windows the program shows, as the server
// describes them in its events, and sends what the person does as control
// requests. Texts are only ever set as text, never as markup.
"use strict";

const desktop = document.getElementById("desktop");
const statusLine = document.getElementById("status");
const views = new Map(); // window hwnd -> {element, client, controls: Map}

// A control's text without its mnemonic marks ("&OK" shows "OK", "&&" "&").
function plainText(text) {
  return text.replace(/&(&?)/g, "$1");
}

function quote(text) {
  return JSON.stringify(text);
}

// The control request lines of ui_control.h; a control is found through the
// window that holds it (hwnd=<n>), so equal ids on two pages never mix.
const requests = {
  press: (control) => `press ${control.id} hwnd=${control.parent}`,
  check: (control, on) => `check ${control.id} ${on ? 1 : 0} hwnd=${control.parent}`,
  type: (control, text) => `type ${control.id} ${quote(text)} hwnd=${control.parent}`,
  choose: (control, index) => `choose ${control.id} ${index} hwnd=${control.parent}`,
  slide: (control, position) => `slide ${control.id} ${position} hwnd=${control.parent}`,
  spin: (control, steps) => `spin ${control.id} ${steps} hwnd=${control.parent}`,
  tab: (control, index) => `tab ${index} hwnd=${control.parent}`,
  click: (control, x, y) => `click ${x} ${y} hwnd=${control.hwnd}`,
  drag: (control, x1, y1, x2, y2) => `drag ${x1} ${y1} ${x2} ${y2} hwnd=${control.hwnd}`,
  key: (win, key) => `key ${key} hwnd=${win.hwnd}`,
};

function send(line) {
  return fetch("/action", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ request: line }),
  });
}

function act(name, ...args) {
  send(requests[name](...args));
}

// Press, move and release on a painted window: a click, or a drag from the
// point pressed to the point released, in the window's pixels.
function followMouse(element, current, surface = element) {
  let start = null;
  const point = (event) => {
    const box = element.getBoundingClientRect();
    return [Math.round(event.clientX - box.left), Math.round(event.clientY - box.top)];
  };
  element.addEventListener("pointerdown", (event) => {
    // Only the painted surface itself: controls on it take their own clicks.
    if (event.button !== 0 || (event.target !== element && event.target !== surface)) return;
    start = point(event);
    element.setPointerCapture(event.pointerId);
    event.preventDefault();
  });
  element.addEventListener("pointerup", (event) => {
    if (!start) return;
    const end = point(event);
    if (end[0] === start[0] && end[1] === start[1]) act("click", current(), ...start);
    else act("drag", current(), ...start, ...end);
    start = null;
  });
}

function makeElement(kind, view, control) {
  const hwnd = control.hwnd;
  const current = () => view.controls.get(hwnd).data;
  let element;
  switch (kind) {
    case "button":
      element = document.createElement("button");
      element.type = "button";
      element.addEventListener("click", () => act("press", current()));
      break;
    case "checkbox":
    case "radio": {
      element = document.createElement("label");
      element.className = "choice";
      const input = document.createElement("input");
      input.type = kind;
      element.append(input, document.createElement("span"));
      element.addEventListener("click", (event) => {
        // The window layer decides the state; the next event shows it.
        event.preventDefault();
        act("check", current(), kind === "radio" || !current().checked);
      });
      break;
    }
    case "group":
      element = document.createElement("div");
      element.append(document.createElement("span"));
      element.firstChild.className = "legend";
      break;
    case "combobox":
      element = document.createElement("select");
      element.addEventListener("change", () => act("choose", current(), element.selectedIndex));
      break;
    case "edit":
      element = document.createElement("input");
      element.type = "text";
      element.addEventListener("change", () => act("type", current(), element.value));
      break;
    case "trackbar":
      element = document.createElement("input");
      element.type = "range";
      element.addEventListener("change", () =>
        act("slide", current(), Number(element.value)));
      break;
    case "updown": {
      element = document.createElement("div");
      for (const [label, step] of [["▲", 1], ["▼", -1]]) {
        const arrow = document.createElement("button");
        arrow.type = "button";
        arrow.textContent = label;
        arrow.addEventListener("click", () => act("spin", current(), step));
        element.append(arrow);
      }
      break;
    }
    case "tab":
      element = document.createElement("div");
      break;
    default: {
      // Windows that paint themselves (pages, gauges, the curve editor,
      // icons): their picture, and the mouse at its pixels.
      element = document.createElement("div");
      const picture = document.createElement("img");
      picture.alt = "";
      picture.hidden = true;
      picture.draggable = false;
      element.append(picture);
      followMouse(element, current);
    }
  }
  element.classList.add("control", kind);
  element.dataset.id = control.id;
  element.dataset.hwnd = hwnd;
  return element;
}

// Shows the window's painted picture, fetched again when its version moves.
function showBitmap(picture, hwnd, version) {
  picture.hidden = !version;
  const source = `/bitmap/${hwnd}?v=${version}`;
  if (version && picture.getAttribute("src") !== source) picture.src = source;
}

function updateTabs(element, view, control) {
  const items = control.items || [];
  while (element.children.length > items.length) element.lastChild.remove();
  items.forEach((text, index) => {
    let tab = element.children[index];
    if (!tab) {
      tab = document.createElement("button");
      tab.type = "button";
      tab.addEventListener("click", () => act("tab", view.controls.get(control.hwnd).data, index));
      element.append(tab);
    }
    tab.textContent = plainText(text);
    tab.classList.toggle("selected", index === control.selected);
  });
}

function updateList(element, control) {
  const items = control.items || [];
  while (element.options.length > items.length) element.remove(element.options.length - 1);
  items.forEach((text, index) => {
    if (!element.options[index]) element.add(new Option());
    element.options[index].text = text;
  });
  element.selectedIndex = control.selected ?? -1;
}

function updateControl(entry, view, control) {
  const element = entry.element;
  entry.data = control;
  Object.assign(element.style, {
    left: `${control.x}px`,
    top: `${control.y}px`,
    width: `${control.width}px`,
    height: `${control.height}px`,
  });
  element.classList.toggle("hidden", !control.visible);
  element.classList.toggle("focused", control.focused);
  element.classList.toggle("disabled", !control.enabled);
  element.title = "";
  const text = plainText(control.text);
  switch (control.kind) {
    case "button":
      element.textContent = text;
      element.disabled = !control.enabled;
      break;
    case "checkbox":
    case "radio":
      element.firstChild.checked = control.checked;
      element.firstChild.disabled = !control.enabled;
      element.lastChild.textContent = text;
      break;
    case "group":
      element.firstChild.textContent = text;
      break;
    case "text":
      element.textContent = text;
      element.classList.toggle("center", control.align === "center");
      element.classList.toggle("right", control.align === "right");
      break;
    case "combobox":
      // The rectangle holds the dropped-down list; closed, the box is one
      // line high.
      element.style.height = "";
      updateList(element, control);
      element.disabled = !control.enabled;
      break;
    case "edit":
      if (document.activeElement !== element) element.value = control.text;
      element.disabled = !control.enabled;
      break;
    case "trackbar":
      element.min = control.min;
      element.max = control.max;
      element.value = control.position;
      element.disabled = !control.enabled;
      break;
    case "updown":
      for (const arrow of element.children) arrow.disabled = !control.enabled;
      break;
    case "tab":
      updateTabs(element, view, control);
      break;
    default:
      showBitmap(element.firstChild, control.hwnd, control.bitmap);
      break;
  }
}

function makeWindow(win) {
  const element = document.createElement("section");
  element.className = "frame";
  element.dataset.hwnd = win.hwnd;
  const titlebar = document.createElement("div");
  titlebar.className = "titlebar";
  const client = document.createElement("div");
  client.className = "client";
  const bitmap = document.createElement("img");
  bitmap.className = "bitmap";
  bitmap.alt = "";
  bitmap.hidden = true;
  client.append(bitmap);
  element.append(titlebar, client);
  element.tabIndex = -1;
  const view = { element, titlebar, client, bitmap, controls: new Map(), data: win };
  // What the window paints on its client area (the curve editor, gauges)
  // takes the mouse at the window's own pixels.
  followMouse(client, () => view.data, bitmap);
  element.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && event.target.tagName !== "BUTTON") act("key", view.data, "enter");
    if (event.key === "Escape") act("key", view.data, "escape");
  });
  desktop.append(element);
  return view;
}

function updateWindow(view, win, origin) {
  view.data = win;
  const { element, titlebar, client } = view;
  Object.assign(element.style, {
    left: `${win.x - origin.x + 16}px`,
    top: `${win.y - origin.y + 16}px`,
    width: `${win.width}px`,
    height: `${win.height}px`,
  });
  element.classList.toggle("disabled", !win.enabled);
  element.setAttribute("aria-label", win.caption);
  titlebar.hidden = !win.captionBar;
  titlebar.textContent = win.caption;
  titlebar.title = `${win.caption} — ${win.width}×${win.height} at ${win.x}, ${win.y}`;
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
  showBitmap(view.bitmap, win.hwnd, win.bitmap);
  const seen = new Set();
  for (const control of win.controls) {
    seen.add(control.hwnd);
    let entry = view.controls.get(control.hwnd);
    if (entry && entry.kind !== control.kind) {
      entry.element.remove();
      entry = undefined;
    }
    if (!entry) {
      entry = { kind: control.kind, data: control };
      view.controls.set(control.hwnd, entry);
      entry.element = makeElement(control.kind, view, control);
      client.append(entry.element);
    }
    updateControl(entry, view, control);
  }
  for (const [hwnd, entry] of view.controls) {
    if (!seen.has(hwnd)) {
      entry.element.remove();
      view.controls.delete(hwnd);
    }
  }
}

function render(screen) {
  document.documentElement.lang = screen.language;
  const origin = { x: Infinity, y: Infinity };
  for (const win of screen.windows) {
    origin.x = Math.min(origin.x, win.x);
    origin.y = Math.min(origin.y, win.y);
  }
  const seen = new Set();
  screen.windows.forEach((win, index) => {
    seen.add(win.hwnd);
    let view = views.get(win.hwnd);
    if (!view) {
      view = makeWindow(win);
      views.set(win.hwnd, view);
    }
    updateWindow(view, win, origin);
    view.element.style.zIndex = String(index + 1);
  });
  for (const [hwnd, view] of views) {
    if (!seen.has(hwnd)) {
      view.element.remove();
      views.delete(hwnd);
    }
  }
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
  const count = screen.windows.length;
  statusLine.textContent = count === 1 ? "1 window" : `${count} windows`;
}

const events = new EventSource("/events");
events.onmessage = (event) => render(JSON.parse(event.data));
events.addEventListener("end", () => {
  events.close();
  render({ windows: [], language: document.documentElement.lang });
  statusLine.textContent = "The program has ended.";
  statusLine.classList.add("ended");
});
events.onerror = () => {
  if (events.readyState === EventSource.CLOSED) {
    statusLine.textContent = "The program has ended.";
    statusLine.classList.add("ended");
  }
};
