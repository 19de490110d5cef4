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

// The control request lines of ui_control.h.
const requests = {
  press: (win, control) => `press ${control.id} ${quote(win.caption)}`,
};

function send(line) {
  return fetch("/action", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ request: line }),
  });
}

function act(name, win, control, ...rest) {
  const build = requests[name];
  if (build) send(build(win, control, ...rest));
}

function makeElement(kind, view, control) {
  const hwnd = control.hwnd;
  const current = () => view.controls.get(hwnd).data;
  let element;
  switch (kind) {
    case "button":
      element = document.createElement("button");
      element.type = "button";
      element.addEventListener("click", () => act("press", view.data, current()));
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
        act("press", view.data, current());
      });
      break;
    }
    case "groupbox":
      element = document.createElement("div");
      element.append(document.createElement("span"));
      element.firstChild.className = "legend";
      break;
    case "list":
      element = document.createElement("select");
      element.addEventListener("change", () =>
        act("choose", view.data, current(), element.selectedIndex));
      break;
    case "edit":
      element = document.createElement("input");
      element.type = "text";
      element.addEventListener("change", () => act("type", view.data, current(), element.value));
      break;
    case "trackbar":
      element = document.createElement("input");
      element.type = "range";
      element.addEventListener("change", () =>
        act("slide", view.data, current(), Number(element.value)));
      break;
    case "spinner": {
      element = document.createElement("div");
      for (const [label, step] of [["▲", 1], ["▼", -1]]) {
        const arrow = document.createElement("button");
        arrow.type = "button";
        arrow.textContent = label;
        arrow.addEventListener("click", () => act("spin", view.data, current(), step));
        element.append(arrow);
      }
      break;
    }
    case "tabs":
      element = document.createElement("div");
      break;
    default:
      element = document.createElement("div");
  }
  element.classList.add("control", kind);
  element.dataset.id = control.id;
  return element;
}

function updateTabs(element, view, control) {
  const items = control.items || [];
  while (element.children.length > items.length) element.lastChild.remove();
  items.forEach((text, index) => {
    let tab = element.children[index];
    if (!tab) {
      tab = document.createElement("button");
      tab.type = "button";
      tab.addEventListener("click", () => act("tab", view.data, control, index));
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
    case "groupbox":
      element.firstChild.textContent = text;
      break;
    case "label":
      element.textContent = text;
      element.classList.toggle("center", control.align === "center");
      element.classList.toggle("right", control.align === "right");
      break;
    case "list":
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
      element.min = control.min ?? 0;
      element.max = control.max ?? 100;
      element.value = control.position ?? 0;
      element.disabled = !control.enabled;
      break;
    case "spinner":
      for (const arrow of element.children) arrow.disabled = !control.enabled;
      break;
    case "tabs":
      updateTabs(element, view, control);
      break;
    default:
      break;
  }
}

function makeWindow(win) {
  const element = document.createElement("section");
  element.className = "window";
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
  element.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && event.target.tagName !== "BUTTON") act("enter", view.data);
    if (event.key === "Escape") act("escape", view.data);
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
  // The frame is the window's border; the client area starts inside it.
  const frame = win.clientX;
  Object.assign(client.style, {
    left: "0px",
    top: `${win.clientY - frame}px`,
    width: `${win.width - 2 * frame}px`,
    height: `${win.height - win.clientY - frame}px`,
  });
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
