// Steps through two recorded runs side by side, each in a page of its own, lined
// up row by row: a row is a step of each run that match, or a step of one run
// that the other has no match for. It opens at the first row where they differ.
"use strict";

// This script runs before the two pages are made, so that it hears each say it
// is ready, however soon that is.
const rows = JSON.parse(document.getElementById("rows").textContent);
const $ = (id) => document.getElementById(id);
const count = rows.length;
let current = 1;
let frames = [];
const ready = new Set();

// #row=N is a row; #step=N the row of the left run's step N, the run compared
// with the other.
function rowFromAddress() {
  const step = /^#step=(\d+)$/.exec(window.location.hash);
  if (step) {
    const index = rows.findIndex((row) => row.steps[0] !== null && row.steps[0] + 1 >= Number(step[1]));
    return index === -1 ? count : index + 1;
  }
  const match = /^#row=(\d+)$/.exec(window.location.hash);
  const number = match ? Number(match[1]) : $("slider").dataset.first;
  return Math.min(Math.max(Number(number), 1), count);
}

function startWhenReady() {
  if (frames.length && frames.every((frame) => ready.has(frame.contentWindow))) show(rowFromAddress());
}

window.addEventListener("message", (event) => {
  if (event.data && event.data.ready) {
    ready.add(event.source);
    startWhenReady();
  }
});

// The step a side shows at a row: its own, or, where it has none, the last one
// before it.
function stepAt(side, number) {
  for (let index = number - 1; index >= 0; index -= 1) {
    if (rows[index].steps[side] !== null) return rows[index].steps[side] + 1;
  }
  return 1;
}

function go(number) {
  const clamped = Math.min(Math.max(number, 1), count);
  if (window.location.hash !== `#row=${clamped}`) history.replaceState(null, "", `#row=${clamped}`);
  show(clamped);
}

function show(number) {
  current = number;
  const row = rows[number - 1];
  $("slider").value = String(number);
  $("position").textContent = `Row ${number} of ${count}`;
  $("back").disabled = number === 1;
  $("forward").disabled = number === count;
  $("verdict").textContent = row.differs ? "The two runs differ here." : "The two runs show the same here.";
  $("verdict").className = row.differs ? "verdict differs" : "verdict";
  frames.forEach((frame, side) => {
    const own = row.steps[side];
    $(side === 0 ? "left-step" : "right-step").textContent =
      own === null ? `No step of its own here: still at step ${stepAt(side, number)}` : `Step ${own + 1}`;
    frame.contentWindow.postMessage({ step: stepAt(side, number) }, "*");
  });
}

document.addEventListener("DOMContentLoaded", () => {
  frames = [$("left"), $("right")];
  $("back").addEventListener("click", () => go(current - 1));
  $("forward").addEventListener("click", () => go(current + 1));
  $("slider").addEventListener("input", () => go(Number($("slider").value)));
  startWhenReady();
});
document.addEventListener("keydown", (event) => {
  if (event.target instanceof HTMLInputElement || event.altKey || event.ctrlKey || event.metaKey) return;
  const moves = { ArrowRight: current + 1, ArrowLeft: current - 1, Home: 1, End: count };
  if (event.key in moves) {
    event.preventDefault();
    go(moves[event.key]);
  }
});
window.addEventListener("hashchange", () => show(rowFromAddress()));
