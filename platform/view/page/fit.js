// Texts held to their controls' rectangles. The program's rectangles come
// from templates made for another font; a text the browser draws wider than
// its rectangle is drawn narrower (its glyphs compressed, never cut and never
// smaller), and a static with room for more lines than it has wraps instead.
"use strict";

const gap = 3; // between a check box and its caption (view.css)

function reset(label) {
  label.style.transform = "";
  label.style.whiteSpace = "";
}

// Compresses `label` across to `width` when it is wider.
function squeeze(label, width) {
  const natural = label.offsetWidth;
  if (natural > width && width > 0) label.style.transform = `scaleX(${width / natural})`;
}

function fitStatic(box, label) {
  const width = box.clientWidth;
  label.style.whiteSpace = "pre";
  if (label.offsetWidth <= width) return;
  const lineHeight = parseFloat(getComputedStyle(box).lineHeight) || 1;
  const room = Math.floor((box.clientHeight + 1) / lineHeight);
  const lines = (label.dataset.text || "").split("\n").length;
  if (room > lines) {
    label.style.whiteSpace = "pre-wrap";
    if (label.offsetHeight <= box.clientHeight + 1) return;
    label.style.whiteSpace = "pre";
  }
  squeeze(label, width);
}

// The room a control's caption has, and the caption.
function captionOf(box) {
  if (box.classList.contains("button")) {
    const face = box.firstChild;
    const padding = parseFloat(getComputedStyle(face).paddingLeft) * 2;
    return [face.firstChild, face.clientWidth - padding];
  }
  if (box.classList.contains("choice")) {
    const [input, label] = box.children;
    return [label, box.clientWidth - input.offsetWidth - gap];
  }
  if (box.classList.contains("group")) return [box.firstChild, box.clientWidth - 16];
  return [null, 0];
}

// Fits the text of one control's box, when its text, size or font moved.
export function fitText(box) {
  if (box.classList.contains("hidden") || !box.clientWidth) return;
  const isStatic = box.classList.contains("text");
  const [label, width] = isStatic ? [box.firstChild, box.clientWidth] : captionOf(box);
  if (!label) return;
  const style = getComputedStyle(box);
  const key = `${label.dataset.text}|${box.clientWidth}|${box.clientHeight}|${style.fontSize}`;
  if (box.dataset.fitted === key) return;
  box.dataset.fitted = key;
  reset(label);
  if (isStatic) fitStatic(box, label);
  else squeeze(label, width);
}
