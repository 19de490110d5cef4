// The keyboard: the keys a dialog acts on go to the program's window, to the
// control that has the focus there (the program decides, as the dialog
// manager does); the focus in the page and the program's focus follow each
// other. Typing into a field and the keys that fields and lists handle
// themselves stay with the browser's controls.
"use strict";

import { enqueue } from "./transport.js";
import { requests, focusTarget } from "./controls.js";

// The key names of ui_control.h for the keys the program takes.
const named = {
  Enter: "enter",
  Escape: "escape",
  Tab: "tab",
  " ": "space",
  ArrowUp: "up",
  ArrowDown: "down",
  ArrowLeft: "left",
  ArrowRight: "right",
  PageUp: "pageup",
  PageDown: "pagedown",
  F1: "f1",
  F10: "f10",
};

const ownsArrows = new Set(["combobox", "trackbar"]);
const pressable = new Set(["button", "checkbox", "radio", "tab"]);

// The request name of a key press, or null when the browser's control keeps
// the key.
function keyName(event, kind) {
  const modifiers = (event.ctrlKey ? "ctrl+" : "") + (event.shiftKey ? "shift+" : "");
  if (event.altKey && /^[a-z0-9]$/i.test(event.key)) return `alt+${event.key.toLowerCase()}`;
  const name = named[event.key];
  if (!name || event.altKey || event.metaKey) return null;
  switch (name) {
    case "enter":
    case "escape":
    case "f1":
    case "f10":
      return name;
    case "tab":
      return modifiers + name;
    case "space":
      return pressable.has(kind) ? name : null;
    case "pageup":
    case "pagedown":
      return event.ctrlKey ? `ctrl+${name}` : null;
    case "up":
    case "down":
      if (kind === "edit") return name;  // a spinner's field steps it
      return ownsArrows.has(kind) ? null : name;
    default:
      // Left and Right move the caret of a field and choose in a list.
      return kind === "edit" || ownsArrows.has(kind) ? null : name;
  }
}

// Sends the dialog keys of `win` (the window that has the keyboard), with
// `entryOf` finding the control an element belongs to.
export function routeKeys(activeWindow, entryOf, toggleMenu) {
  document.addEventListener("keydown", (event) => {
    const view = activeWindow();
    if (!view || event.isComposing) return;
    if (event.altKey && event.key === " ") {
      event.preventDefault();
      toggleMenu(view);
      return;
    }
    if (!view.menu.hidden) {
      menuKey(view, event, toggleMenu);
      return;
    }
    const entry = entryOf(document.activeElement);
    const name = keyName(event, entry && entry.kind);
    if (!name) return;
    event.preventDefault();
    enqueue(requests.key(view.data, name));
  });
  // A button's own Space and Enter would click it a second time.
  document.addEventListener("keyup", (event) => {
    if (event.key === " " || event.key === "Enter") event.preventDefault();
  });
}

// The keys of an open system menu: the arrows go through its items, Enter
// chooses, Escape closes it; nothing reaches the program meanwhile.
function menuKey(view, event, toggleMenu) {
  const items = [...view.menu.querySelectorAll('[role="menuitem"]')];
  const at = items.indexOf(document.activeElement);
  if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    const step = event.key === "ArrowDown" ? 1 : items.length - 1;
    items[(at + step) % items.length].focus();
  } else if (event.key === "Escape" || event.key === "Tab") {
    toggleMenu(view);
  } else if (event.key !== "Enter" && event.key !== " ") {
    return;
  } else {
    return; // the item's own click
  }
  event.preventDefault();
}

// Tells the program when the person puts the focus on a control.
export function followPageFocus(root, entryOf) {
  root.addEventListener("focusin", (event) => {
    const entry = entryOf(event.target);
    if (!entry || entry.data.focused || !entry.data.enabled || !entry.data.id) return;
    if (focusTarget(entry) !== event.target && entry.kind !== "tab") return;
    enqueue(requests.focus(entry.data), entry);
  });
}

// Moves the page's focus to the control the program gave it to, once the
// picture shows everything the page asked for (till then the page's focus
// is the newer word), so the keys go where the program expects.
export function followProgramFocus(view, focused, caughtUp) {
  if (!caughtUp) return;
  const target = focused ? focusTarget(focused) : null;
  if (target && !target.disabled) {
    if (document.activeElement === target) return;
    target.focus({ preventScroll: true });
    const selection = focused.data.selection;
    if (focused.kind === "edit" && selection) target.setSelectionRange(selection[0], selection[1]);
  } else if (!view.element.contains(document.activeElement)) {
    view.element.focus({ preventScroll: true });
  }
}
