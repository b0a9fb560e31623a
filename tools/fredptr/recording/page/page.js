// Steps through the record embedded in the page: the source with its current
// statement, the holders of every frame with an arrow to what each holds, the
// Freds alive, what the program has printed, and the picture's current step.
"use strict";

const record = JSON.parse(document.getElementById("record").textContent);
// The words every view of a record uses (vocabulary.py), as templates of its facts.
const words = JSON.parse(document.getElementById("words").textContent);
const steps = record.steps;
const count = steps.length;
const $ = (id) => document.getElementById(id);

function element(tag, attributes = {}, ...children) {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) made.setAttribute(name, value);
  made.append(...children);
  return made;
}

const fill = (template, facts) => template.replace(/\{(\w+)\}/g, (_, name) => String(facts[name]));

function endingWords(ended) {
  let how = ended.how;
  if (how === "signal" && ended.message) how = "signal with message";
  else if (how === "step limit" && ended.unfinished) how = "step limit unfinished";
  return fill(words.endings[how], ended);
}

function findingWords(finding) {
  const holders = (finding.holders || []).join(" and ");
  const kind = finding.owned ? "leak with its owner" : finding.kind;
  return fill(words.findings[kind], { ...finding, holders, ending: endingWords(record.ended) });
}

// A step's statement, or what runs before main or after it returns.
const statementWords = (step) =>
  step.phase ? words.phases[step.phase] : step.continued ? fill(words.continued, step) : step.code;

// The address: #step=N, with &predict to be asked about the steps from there;
// its parts in either order.
function fromAddress() {
  const parts = window.location.hash.replace(/^#/, "").split("&");
  const step = parts.map((part) => /^step=(\d+)$/.exec(part)).find(Boolean);
  const number = step ? Number(step[1]) : 1;
  return { step: Math.min(Math.max(number, 1), count), predict: parts.includes("predict") };
}

let current = 0;
const bands = [];
for (const band of document.querySelectorAll("#picture .step")) bands[Number(band.dataset.step) - 1] = band;
const marker = element("div", { class: "step current", "aria-hidden": "true" });
$("picture").append(marker);

// A page inside a comparison is stepped by the page around it, which keeps the
// address.
const framed = window.parent !== window;

function go(number) {
  const clamped = Math.min(Math.max(number, 1), count);
  const address = `#${predicting ? "predict&" : ""}step=${clamped}`;
  if (!framed && window.location.hash !== address) history.replaceState(null, "", address);
  show(clamped);
}

function show(number) {
  current = number;
  const step = steps[number - 1];
  $("slider").value = String(number);
  $("position").textContent = `Step ${number} of ${count}`;
  $("back").disabled = number === 1;
  $("forward").disabled = number === count;
  showSource(step);
  $("statement").textContent = statementWords(step);
  $("where").textContent = step.phase ? "no statement of the file" : `line ${step.line}, in ${step.function}`;
  $("note").textContent = step.note ? (words.note_caption ? `${words.note_caption} ` : "") + step.note : "";
  $("note").hidden = !step.note;
  // The last step says how the program ended.
  $("ending").textContent = number === count ? `The program ${endingWords(record.ended)}.` : "";
  $("ending").hidden = number !== count;
  showFindings(number - 1);
  showPrinted(number - 1);
  showHolders(number - 1);
  // The picture's step is marked by a box laid over it: changing the picture
  // itself would have the browser restyle all of it, which a long run makes slow.
  const band = bands[number - 1];
  if (band) {
    for (const side of ["x", "y", "width", "height"]) {
      marker.style[{ x: "left", y: "top", width: "width", height: "height" }[side]] = `${band.getAttribute(side)}px`;
    }
    marker.dataset.step = String(number);
    keepInView($("picture"), marker);
  }
}

// Scrolls a scrolling box, and only it, so that the target is inside it.
function keepInView(box, target) {
  const outer = box.getBoundingClientRect();
  const inner = target.getBoundingClientRect();
  if (inner.left < outer.left || inner.right > outer.right) {
    box.scrollLeft += inner.left - outer.left - (outer.width - inner.width) / 2;
  }
  if (inner.top < outer.top) {
    box.scrollTop += inner.top - outer.top;
  } else if (inner.bottom > outer.bottom) {
    box.scrollTop += inner.bottom - outer.bottom;
  }
}

function showSource(step) {
  for (const line of document.querySelectorAll("#source li")) {
    const number = Number(line.dataset.line);
    if (number >= step.line && number <= step.last_line) {
      line.setAttribute("aria-current", "step");
    } else {
      line.removeAttribute("aria-current");
    }
  }
  const first = document.querySelector(`#source li[data-line="${step.line}"]`);
  if (first) bringIntoView(first);
}

// scrollIntoView would scroll the page around a framed one too, taking the
// reader away from its controls: a framed page scrolls only itself.
function bringIntoView(target) {
  if (!framed) {
    target.scrollIntoView({ block: "nearest" });
    return;
  }
  const box = $("source");
  if (box.scrollHeight > box.clientHeight) keepInView(box, target);
  const place = target.getBoundingClientRect();
  if (place.top < 0 || place.bottom > window.innerHeight) window.scrollBy(0, place.top - window.innerHeight / 3);
}

function showFindings(index) {
  const list = $("findings");
  const found = record.findings.filter((finding) => finding.step === index);
  list.replaceChildren(
    ...found.map((finding) =>
      element("li", {}, element("strong", {}, `${finding.kind}: `), findingWords(finding)),
    ),
  );
  $("no-findings").hidden = found.length > 0;
}

// How many lines were printed before each step: "printed so far" is a window of
// the last lines before the step's end, whatever the length of the run.
const printedBefore = [0];
for (const step of steps) printedBefore.push(printedBefore[printedBefore.length - 1] + step.printed.length);
const PRINTED_SHOWN = 200;

function printedLine(number) {
  // The step a line of the whole output was printed by, found by halving.
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (printedBefore[middle] <= number) low = middle;
    else high = middle - 1;
  }
  return steps[low].printed[number - printedBefore[low]];
}

function showPrinted(index) {
  const end = printedBefore[index + 1];
  const start = Math.max(printedBefore[index] - PRINTED_SHOWN, 0);
  const lines = [];
  if (start > 0) lines.push(element("span", { class: "line earlier" }, `(${start} earlier line(s))`));
  for (let number = start; number < end; ++number) {
    const text = printedLine(number);
    const line = element("span", { class: "line" }, text === "" ? "\u00a0" : text);
    if (number >= printedBefore[index]) line.classList.add("now");
    lines.push(line);
  }
  $("printed").replaceChildren(...lines);
  if (end > printedBefore[index]) keepInView($("printed"), lines[lines.length - 1]);
  $("printed-now").textContent = steps[index].printed.length
    ? `This step printed ${steps[index].printed.length} line(s), marked.`
    : "This step printed nothing.";
}

function stateWords(holder) {
  const said = fill(words.states[holder.state].long, holder);
  return holder.kind === "shared_ptr" && holder.state === "holds"
    ? fill(words["shared by"], { state: said, count: holder.count })
    : said;
}

// Where a Fred no holder holds is held, at a step: inside a variable, or unseen.
function elsewhereWords(step, fred) {
  if (!step.elsewhere || !(fred in step.elsewhere)) return null;
  const inside = step.elsewhere[fred];
  return inside === null ? words.elsewhere.unseen : fill(words.elsewhere.inside, { key: inside });
}

function fredWords(fred) {
  const life = record.freds[fred];
  const made = [`made at step ${life.made + 1} by `, element("code", {}, statementWords(steps[life.made]))];
  if (life.copied_from !== null) made.push(`, a copy of Fred ${life.copied_from}`);
  return made;
}

function showHolders(index) {
  const step = steps[index];
  const frames = new Map();
  for (const [key, holder] of Object.entries(step.holders)) {
    if (!frames.has(holder.frame)) frames.set(holder.frame, []);
    frames.get(holder.frame).push([key, holder]);
  }
  const holderList = [...frames].map(([frame, holders]) =>
    element(
      "section",
      { class: "frame" },
      element("h3", {}, frame === "globals" ? "globals" : `${frame}()`),
      element(
        "ul",
        {},
        ...holders.map(([key, holder]) =>
          element(
            "li",
            { class: `holder ${holder.state}`, "data-fred": holder.fred ?? "" },
            element("code", {}, key),
            element("span", { class: "kind" }, ` ${holder.kind}`),
            element("span", { class: "state" }, stateWords(holder)),
          ),
        ),
      ),
    ),
  );
  $("holders").replaceChildren(
    ...(holderList.length ? holderList : [element("p", {}, "No holder is in scope.")]),
  );

  const alive = Object.keys(record.freds).filter((fred) => {
    const life = record.freds[fred];
    return life.made <= index && (life.destroyed === null || life.destroyed > index);
  });
  const ghosts = [
    ...new Set(
      Object.values(step.holders)
        .filter((holder) => holder.state === "dangling")
        .map((holder) => String(holder.fred)),
    ),
  ];
  const fredItems = [
    ...alive.map((fred) =>
      element(
        "li",
        { class: "fred", "data-fred": fred },
        element("strong", {}, `Fred ${fred}`),
        element("span", {}, ...fredWords(fred)),
        ...(elsewhereWords(step, fred) ? [element("span", { class: "elsewhere" }, `; ${elsewhereWords(step, fred)}`)] : []),
      ),
    ),
    ...ghosts.map((fred) =>
      element(
        "li",
        { class: "fred destroyed", "data-fred": fred },
        element("strong", {}, `Fred ${fred}`),
        element("span", {}, `destroyed at step ${record.freds[fred].destroyed + 1}`),
      ),
    ),
  ];
  $("freds").replaceChildren(
    ...(fredItems.length ? fredItems : [element("li", { class: "none" }, "No Fred is alive.")]),
  );
  requestAnimationFrame(drawArrows);
}

// An arrow from each holder to the Fred it holds, or to the destroyed Fred it dangles at.
function drawArrows() {
  const overlay = $("arrows");
  const box = overlay.getBoundingClientRect();
  const paths = [];
  for (const holder of document.querySelectorAll("#holders .holder")) {
    const fred = holder.dataset.fred;
    if (fred === "" || !(holder.classList.contains("holds") || holder.classList.contains("dangling"))) continue;
    const target = document.querySelector(`#freds .fred[data-fred="${fred}"]`);
    if (!target) continue;
    const from = holder.getBoundingClientRect();
    const to = target.getBoundingClientRect();
    const x1 = from.right - box.left;
    const y1 = from.top + from.height / 2 - box.top;
    const x2 = to.left - box.left - 2;
    const y2 = to.top + Math.min(to.height / 2, 14) - box.top;
    const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
    const bend = (x2 - x1) / 2;
    path.setAttribute("d", `M${x1} ${y1}C${x1 + bend} ${y1} ${x2 - bend} ${y2} ${x2} ${y2}`);
    path.setAttribute("class", holder.classList.contains("dangling") ? "dangling" : "holds");
    path.setAttribute("marker-end", "url(#page-arrow)");
    paths.push(path);
  }
  overlay.querySelectorAll("path").forEach((path) => path.remove());
  overlay.append(...paths);
}

$("back").addEventListener("click", () => go(current - 1));
$("forward").addEventListener("click", () => go(current + 1));
$("slider").addEventListener("input", (event) => go(Number(event.target.value)));
$("source").addEventListener("click", (event) => {
  const line = event.target.closest("li");
  if (!line) return;
  const number = Number(line.dataset.line);
  const runs = steps
    .map((step, index) => (number >= step.line && number <= step.last_line ? index + 1 : 0))
    .filter(Boolean);
  if (runs.length) go(runs.find((run) => run > current) ?? runs[0]);
});
document.addEventListener("keydown", (event) => {
  if (event.target instanceof HTMLInputElement || event.altKey || event.ctrlKey || event.metaKey) return;
  const moves = { ArrowRight: current + 1, ArrowLeft: current - 1, Home: 1, End: count };
  if (event.key in moves) {
    event.preventDefault();
    go(moves[event.key]);
  }
});
window.addEventListener("hashchange", () => {
  const address = fromAddress();
  if (address.predict) startPredicting(address.step);
  else if (predicting) stopPredicting(address.step);
  else show(address.step);
});
window.addEventListener("message", (event) => {
  if (event.source === window.parent && event.data && Number.isInteger(event.data.step)) go(event.data.step);
});
window.addEventListener("resize", () => requestAnimationFrame(drawArrows));

// Predict, then see: before each step that prints or changes who holds what,
// the reader picks what it will do among what steps of this very record do; the
// step is then shown, and a wrong pick is told apart by the step it comes from.
let predicting = false;
let score = { right: 0, asked: 0 };
let asking = null; // the index of the step asked about

function outcome(index) {
  const step = steps[index];
  const before = index > 0 ? steps[index - 1].holders : {};
  const said = [];
  if (step.printed.length) said.push(`prints ${step.printed.map((line) => `"${line}"`).join(", ")}`);
  const changed = Object.entries(step.holders)
    .filter(([key, holder]) => !before[key] || stateWords(before[key]) !== stateWords(holder))
    .map(([key, holder]) => `${key}: ${stateWords(holder)}`);
  const gone = Object.keys(before).filter((key) => !(key in step.holders));
  if (changed.length || gone.length) said.push([...changed, ...gone.map((key) => `${key}: gone`)].join("; "));
  const found = record.findings.filter((finding) => finding.step === index).map(findingWords);
  said.push(found.length ? `finding: ${found.join("; ")}` : "no finding");
  return said.join(" | ");
}

const askable = steps.map((_, index) => index).filter((index) => {
  const text = outcome(index);
  return steps[index].printed.length > 0 || text !== "no finding";
});

function choicesFor(index) {
  const right = outcome(index);
  const others = [];
  // The nearest other steps that do something else, so the choices read alike.
  for (let distance = 1; others.length < 3 && distance < steps.length; distance += 1) {
    for (const other of [index - distance, index + distance]) {
      if (other < 0 || other >= steps.length || others.length >= 3) continue;
      const text = outcome(other);
      if (askable.includes(other) && text !== right && !others.some((known) => known.text === text)) {
        others.push({ text, from: other });
      }
    }
  }
  const choices = [{ text: right, from: index }, ...others];
  // A fixed shuffle: the right choice is not always first, and a reload asks the same.
  const turn = index % choices.length;
  return [...choices.slice(turn), ...choices.slice(0, turn)];
}

function ask(index) {
  asking = index;
  show(Math.max(index, 1)); // the program as it stands before the step
  $("predict-question").textContent = `Step ${index + 1}: ${statementWords(steps[index])}`;
  $("predict-question").dataset.step = String(index + 1);
  $("predict-feedback").textContent = "";
  $("predict-next").hidden = true;
  const buttons = choicesFor(index).map((choice, number) => {
    const button = element(
      "button",
      { type: "button", class: "choice", "data-from": String(choice.from + 1) },
      `${number + 1}. ${choice.text}`,
    );
    button.addEventListener("click", () => answer(choice, index));
    return element("li", {}, button);
  });
  $("predict-choices").replaceChildren(...buttons);
  buttons[0].querySelector("button").focus();
}

function answer(choice, index) {
  if (asking !== index) return;
  asking = null;
  score.asked += 1;
  const right = choice.from === index;
  if (right) score.right += 1;
  for (const button of document.querySelectorAll("#predict-choices button")) button.disabled = true;
  show(index + 1);
  $("predict-feedback").textContent = right
    ? "Right: that is what this step does."
    : `Not quite: that is what step ${choice.from + 1} does (${statementWords(steps[choice.from])}). ` +
      `This step: ${outcome(index)}.`;
  $("predict-feedback").className = right ? "right" : "wrong";
  const later = askable.filter((other) => other > index);
  $("predict-score").textContent = later.length
    ? `${score.right} of ${score.asked} right so far.`
    : `Done: ${score.right} of ${score.asked} right.`;
  $("predict-next").hidden = later.length === 0;
  if (later.length) $("predict-next").focus();
}

function startPredicting(fromStep) {
  predicting = true;
  score = { right: 0, asked: 0 };
  $("predict").hidden = false;
  $("predict-toggle").setAttribute("aria-pressed", "true");
  $("predict-score").textContent = "";
  const first = askable.find((index) => index >= fromStep - 1);
  if (first === undefined) {
    // Shown where it is said: the step asked from, with nothing to ask after it.
    asking = null;
    go(fromStep);
    $("predict-question").textContent = `No step from step ${current} on prints or changes who holds what.`;
    delete $("predict-question").dataset.step;
    $("predict-feedback").textContent = "";
    $("predict-choices").replaceChildren();
    $("predict-next").hidden = true;
    return;
  }
  ask(first);
}

function stopPredicting(atStep = current) {
  predicting = false;
  asking = null;
  $("predict").hidden = true;
  $("predict-toggle").setAttribute("aria-pressed", "false");
  go(atStep);
}

$("predict-toggle").addEventListener("click", () => (predicting ? stopPredicting() : startPredicting(current)));
$("predict-next").addEventListener("click", () => {
  const next = askable.find((index) => index > current - 1);
  if (next !== undefined) ask(next);
});

// What the record cannot be true to, said before anything else.
if (record.warnings && record.warnings.length) {
  $("warnings").replaceChildren(...record.warnings.map((kind) => element("li", {}, `Warning: ${words.warnings[kind]}`)));
  $("warnings").hidden = false;
}
$("slider").max = String(count);
if (framed) window.parent.postMessage({ ready: true }, "*");
if (count > 0 && fromAddress().predict) {
  startPredicting(fromAddress().step);
} else if (count > 0) {
  show(fromAddress().step);
} else {
  // It ended before main's first statement: there is no step to show.
  $("position").textContent = `No step: ${endingWords(record.ended)}`;
  for (const control of ["back", "forward", "slider"]) $(control).disabled = true;
}
