// The controls of a window as HTML controls: each is a box at the control's
// rectangle (the "control" element, which carries data-id and data-hwnd)
// holding a real HTML control. What the person does becomes a control request;
// what the program shows comes from its events, never from the page's guess.
// Texts are only ever set as text, never as markup.
"use strict";

import { enqueue, bitmapUrl } from "./transport.js";

// A control's text without its mnemonic marks ("&OK" shows "OK", "&&" "&").
export function plainText(text) {
  return text.replace(/&(&?)/g, "$1");
}

// Shows a text with its mnemonic letters underlined.
export function setLabel(element, text) {
  if (element.dataset.text === text) return;
  element.dataset.text = text;
  const nodes = [];
  let plain = "";
  for (let i = 0; i < text.length; i += 1) {
    if (text[i] !== "&" || i + 1 === text.length) {
      plain += text[i];
      continue;
    }
    i += 1;
    if (text[i] === "&") {
      plain += "&";
      continue;
    }
    if (plain) nodes.push(document.createTextNode(plain));
    plain = "";
    const letter = document.createElement("u");
    letter.className = "mnemonic";
    letter.textContent = text[i];
    nodes.push(letter);
  }
  if (plain) nodes.push(document.createTextNode(plain));
  element.replaceChildren(...nodes);
}

const quote = (text) => JSON.stringify(text);

// The control request lines of ui_control.h; a control is found through the
// window that holds it (hwnd=<n>), so equal ids on two pages never mix.
export const requests = {
  press: (c) => `press ${c.id} hwnd=${c.parent}`,
  check: (c, on) => `check ${c.id} ${on ? 1 : 0} hwnd=${c.parent}`,
  type: (c, text) => `type ${c.id} ${quote(text)} hwnd=${c.parent}`,
  choose: (c, index) => `choose ${c.id} ${index} hwnd=${c.parent}`,
  slide: (c, position) => `slide ${c.id} ${position} hwnd=${c.parent}`,
  spin: (c, steps) => `spin ${c.id} ${steps} hwnd=${c.parent}`,
  tab: (c, index) => `tab ${index} hwnd=${c.parent}`,
  focus: (c) => `focus ${c.id} hwnd=${c.parent}`,
  click: (c, x, y) => `click ${x} ${y} hwnd=${c.hwnd}`,
  drag: (c, x1, y1, x2, y2) => `drag ${x1} ${y1} ${x2} ${y2} hwnd=${c.hwnd}`,
  key: (win, key) => `key ${key} hwnd=${win.hwnd}`,
};

// The page's record of one control: its element, the program's last word
// on it (data), and the requests about it still on the way.
export function makeEntry(kind, data) {
  return { kind, data, element: null, inflight: 0, awaitApplied: 0, dragging: false };
}

// True once the program's events show everything the page asked of it.
function settled(entry, screen) {
  return entry.inflight === 0 && screen.applied >= entry.awaitApplied && !entry.dragging;
}

function act(entry, name, ...args) {
  enqueue(requests[name](entry.data, ...args), entry);
}

// Presses, moves and releases on a painted window: a click, or a drag from
// the point pressed to the point released, in the window's pixels. One
// pointer at a time; a drag the browser cancels never reaches the program.
export function followPointer(element, current, surface = element) {
  let start = null;
  let pointer = null;
  const point = (event) => {
    const box = element.getBoundingClientRect();
    const scale = box.width / element.offsetWidth || 1;
    return [Math.round((event.clientX - box.left) / scale),
            Math.round((event.clientY - box.top) / scale)];
  };
  element.addEventListener("pointerdown", (event) => {
    // Only the painted surface itself: controls on it take their own clicks.
    if (pointer !== null || event.button !== 0) return;
    if (event.target !== element && event.target !== surface) return;
    start = point(event);
    pointer = event.pointerId;
    element.setPointerCapture(event.pointerId);
    event.preventDefault();
  });
  element.addEventListener("pointerup", (event) => {
    if (event.pointerId !== pointer) return;
    const end = point(event);
    const win = current();
    if (end[0] === start[0] && end[1] === start[1]) enqueue(requests.click(win, ...start));
    else enqueue(requests.drag(win, ...start, ...end));
    start = pointer = null;
  });
  element.addEventListener("pointercancel", (event) => {
    if (event.pointerId === pointer) start = pointer = null;
  });
}

// A touch on a control's box beside its HTML control (the reach a touch
// screen gives it, view.css) works the control.
function reachFor(entry, control, then) {
  entry.element.addEventListener("click", (event) => {
    if (event.target !== entry.element || control.disabled) return;
    control.focus();
    then();
  });
}

// The HTML control a kind of control shows as, and what the person does
// with it.
const makers = {
  button(entry) {
    const face = document.createElement("button");
    face.type = "button";
    face.append(document.createElement("span"));
    face.firstChild.className = "label";
    face.addEventListener("click", () => act(entry, "press"));
    return face;
  },
  choice(entry, type) {
    // The box is the label: a click anywhere on it is a click on the control.
    const input = document.createElement("input");
    input.type = type;
    const label = document.createElement("span");
    label.className = "label";
    entry.element.append(input, label);
    entry.element.addEventListener("click", (event) => {
      // The window layer decides the state; the next event shows it.
      event.preventDefault();
      act(entry, "check", type === "radio" || !entry.data.checked);
    });
    return null;
  },
  checkbox(entry) {
    return makers.choice(entry, "checkbox");
  },
  radio(entry) {
    return makers.choice(entry, "radio");
  },
  group() {
    const legend = document.createElement("span");
    legend.className = "legend label";
    return legend;
  },
  text() {
    const label = document.createElement("span");
    label.className = "label";
    return label;
  },
  combobox(entry) {
    const list = document.createElement("select");
    list.addEventListener("change", () => act(entry, "choose", list.selectedIndex));
    // A touch beside the list, within its reach, opens it.
    reachFor(entry, list, () => {
      try {
        list.showPicker();
      } catch (error) {
        // Not allowed here: the focus is enough.
      }
    });
    return list;
  },
  edit(entry) {
    const field = document.createElement("input");
    field.type = "text";
    field.spellcheck = false;
    field.autocomplete = "off";
    // Each change reaches the program as typing does, before whatever the
    // person does next.
    const type = () =>
      enqueue(requests.type(entry.data, field.value), entry, `type ${entry.data.hwnd}`);
    field.addEventListener("input", type);
    field.addEventListener("change", type);
    reachFor(entry, field, () => {});
    return field;
  },
  trackbar(entry) {
    const slider = document.createElement("input");
    slider.type = "range";
    // While it is dragged the slider's value goes on reaching the program
    // (a burst becomes one request), so the fields and pictures beside it
    // follow.
    const slide = () =>
      enqueue(requests.slide(entry.data, Number(slider.value)), entry, `slide ${entry.data.hwnd}`);
    slider.addEventListener("input", slide);
    slider.addEventListener("change", slide);
    slider.addEventListener("pointerdown", () => (entry.dragging = true));
    const release = () => (entry.dragging = false);
    slider.addEventListener("pointerup", release);
    slider.addEventListener("pointercancel", release);
    return slider;
  },
  updown(entry) {
    const box = document.createDocumentFragment();
    for (const [name, step] of [["up", 1], ["down", -1]]) {
      const arrow = document.createElement("button");
      arrow.type = "button";
      arrow.className = name;
      arrow.tabIndex = -1;
      // The arrows never take the focus from the field beside them.
      arrow.addEventListener("mousedown", (event) => event.preventDefault());
      arrow.addEventListener("click", () => act(entry, "spin", step));
      box.append(arrow);
    }
    return box;
  },
  tab(entry) {
    const strip = document.createElement("div");
    strip.className = "strip";
    strip.setAttribute("role", "tablist");
    return strip;
  },
  window(entry, current) {
    // Windows that paint themselves (pages, gauges, the curve editor,
    // icons): their picture, and the pointer at its pixels.
    const picture = document.createElement("img");
    picture.alt = "";
    picture.hidden = true;
    picture.draggable = false;
    followPointer(entry.element, current);
    return picture;
  },
};

// Which element of a control takes the keyboard focus.
export function focusTarget(entry) {
  const element = entry.element;
  switch (entry.kind) {
    case "button":
      return element.querySelector("button");
    case "checkbox":
    case "radio":
      return element.querySelector("input");
    case "combobox":
      return element.querySelector("select");
    case "edit":
    case "trackbar":
      return element.querySelector("input");
    case "tab":
      return element.querySelector('[role="tab"][aria-selected="true"]') ||
             element.querySelector('[role="tab"]');
    default:
      return null;
  }
}

export function makeControl(entry, kind, current) {
  const choice = kind === "checkbox" || kind === "radio";
  const element = document.createElement(choice ? "label" : "div");
  element.classList.add("control", kind);
  if (choice) element.classList.add("choice");
  element.dataset.id = entry.data.id;
  element.dataset.hwnd = entry.data.hwnd;
  entry.element = element;
  const maker = makers[kind] || makers.window;
  const inner = maker(entry, current);
  if (inner) element.append(inner);
  return element;
}

// Shows a window's painted picture, fetched again when its version moves.
export function showBitmap(picture, hwnd, version) {
  picture.hidden = !version;
  if (!version || picture.dataset.version === String(version)) return;
  picture.dataset.version = String(version);
  bitmapUrl(hwnd, version).then((url) => {
    if (picture.dataset.version !== String(version)) {
      URL.revokeObjectURL(url);
      return;
    }
    const old = picture.src;
    picture.src = url;
    if (old.startsWith("blob:")) URL.revokeObjectURL(old);
  }, () => {});
}

// What a control without a caption of its own is called: the text of the
// label before it among its window's controls (as the system names an edit
// field or a list by its label), without the mnemonic mark and the colon.
const named = new Set(["text", "checkbox", "radio", "group"]);
const nameless = new Set(["edit", "combobox", "trackbar", "updown", "window", "icon"]);

export function labelFor(controls, index) {
  const control = controls[index];
  const clean = (text) => plainText(text).replace(/\s*[:：]\s*$/, "").trim();
  for (let i = index - 1; i >= 0; i -= 1) {
    const before = controls[i];
    if (before.parent !== control.parent) continue;
    if (named.has(before.kind) && before.text.trim()) return clean(before.text);
    if (!nameless.has(before.kind)) break;
  }
  // Else the label just left of it on its line, wherever the template put it.
  let nearest = null;
  for (const other of controls) {
    if (other.parent !== control.parent || other.kind !== "text" || !other.text.trim()) continue;
    const sameLine = other.y < control.y + control.height && control.y < other.y + other.height;
    if (!sameLine || other.x + other.width > control.x + 2) continue;
    if (!nearest || other.x > nearest.x) nearest = other;
  }
  return nearest ? clean(nearest.text) : "";
}

// Gives a control's HTML control the name a screen reader says.
export function nameControl(entry, name) {
  const element = entry.element;
  switch (entry.kind) {
    case "edit":
    case "combobox":
    case "trackbar":
      if (name) element.firstChild.setAttribute("aria-label", name);
      break;
    case "updown": {
      const [up, down] = element.children;
      up.setAttribute("aria-label", name ? `${name}: up` : "Up");
      down.setAttribute("aria-label", name ? `${name}: down` : "Down");
      element.setAttribute("role", "group");
      if (name) element.setAttribute("aria-label", name);
      break;
    }
    case "icon":
      element.setAttribute("aria-hidden", "true");
      break;
    case "window":
      // A picture the program paints; named when the window has a text.
      element.setAttribute("role", "img");
      if (entry.data.text) element.setAttribute("aria-label", plainText(entry.data.text));
      else element.setAttribute("aria-hidden", "true");
      break;
    default:
      break;
  }
}

function updateTabs(entry, control) {
  const strip = entry.element.firstChild;
  const items = control.items || [];
  while (strip.children.length > items.length) strip.lastChild.remove();
  items.forEach((text, index) => {
    let tab = strip.children[index];
    if (!tab) {
      tab = document.createElement("button");
      tab.type = "button";
      tab.setAttribute("role", "tab");
      tab.append(document.createElement("span"));
      tab.firstChild.className = "label";
      tab.addEventListener("click", () => act(entry, "tab", index));
      strip.append(tab);
    }
    setLabel(tab.firstChild, text);
    const selected = index === control.selected;
    tab.classList.toggle("selected", selected);
    tab.setAttribute("aria-selected", String(selected));
    tab.tabIndex = selected ? 0 : -1;
    tab.disabled = !control.enabled;
  });
}

function updateList(list, control) {
  const items = control.items || [];
  while (list.options.length > items.length) list.remove(list.options.length - 1);
  items.forEach((text, index) => {
    if (!list.options[index]) list.add(new Option());
    if (list.options[index].text !== text) list.options[index].text = text;
  });
  list.selectedIndex = control.selected ?? -1;
}

function updateField(field, control, entry, screen) {
  if (!settled(entry, screen) || field.value === control.text) return;
  field.value = control.text;
  if (document.activeElement === field && control.selection)
    field.setSelectionRange(control.selection[0], control.selection[1]);
}

function placeTicks(entry, control) {
  const slider = entry.element.firstChild;
  let ticks = entry.element.querySelector(".ticks");
  const span = control.max - control.min;
  const every = control.ticks || 0;
  if (!every || span <= 0) {
    if (ticks) ticks.remove();
    return;
  }
  if (!ticks) {
    ticks = document.createElement("div");
    ticks.className = "ticks";
    ticks.setAttribute("aria-hidden", "true");
    entry.element.append(ticks);
  }
  const key = `${control.min} ${control.max} ${every}`;
  if (ticks.dataset.key === key) return;
  ticks.dataset.key = key;
  ticks.replaceChildren();
  for (let value = control.min; value <= control.max; value += every) {
    const tick = document.createElement("span");
    tick.style.left = `${((value - control.min) / span) * 100}%`;
    ticks.append(tick);
  }
  slider.dataset.ticks = key;
}

// Brings a control's element up to what the program shows.
export function updateControl(entry, control, screen) {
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
  const inner = element.firstChild;
  switch (control.kind) {
    case "button":
      setLabel(inner.firstChild, control.text);
      inner.disabled = !control.enabled;
      element.classList.toggle("default", Boolean(control.default));
      break;
    case "checkbox":
    case "radio":
      inner.checked = control.checked;
      inner.disabled = !control.enabled;
      setLabel(element.lastChild, control.text);
      break;
    case "group":
    case "text":
      setLabel(inner, control.text);
      element.classList.toggle("center", control.align === "center");
      element.classList.toggle("right", control.align === "right");
      element.dataset.frame = control.frame || "";
      break;
    case "combobox":
      // The rectangle holds the dropped-down list; closed, the box is one
      // line high.
      element.style.height = "";
      if (settled(entry, screen)) updateList(inner, control);
      inner.disabled = !control.enabled;
      break;
    case "edit":
      updateField(inner, control, entry, screen);
      inner.disabled = !control.enabled;
      break;
    case "trackbar":
      inner.min = control.min;
      inner.max = control.max;
      if (settled(entry, screen)) inner.value = control.position;
      inner.disabled = !control.enabled;
      placeTicks(entry, control);
      break;
    case "updown":
      for (const arrow of element.children) arrow.disabled = !control.enabled;
      break;
    case "tab":
      updateTabs(entry, control);
      break;
    default:
      showBitmap(inner, control.hwnd, control.bitmap);
      break;
  }
}
