// Drives a recorded page in Debian's Chromium as a reader would: the controls, the
// keys, the address, a click on the source, a phone's width, both colour schemes,
// and no error in the console or file that fails to load.
//
// Usage: node page_test.mjs PAGE [SCREENSHOTS_DIR]
import { test } from "node:test";
import assert from "node:assert/strict";
import { pathToFileURL } from "node:url";
import { browser, open as openPage } from "./browser.mjs";

const page_path = process.argv[2];
const screenshots = process.argv[3];
const url = pathToFileURL(page_path).href;
const open = (options = {}, hash = "") => openPage(url, options, hash);

const position = (page) => page.locator("#position").textContent();
const count = async (page) => Number(await page.locator("#slider").getAttribute("max"));

test("the buttons, the slider and the keys move through the steps", async () => {
  const { context, page, errors } = await open();
  const steps = await count(page);
  assert.equal(await position(page), `Step 1 of ${steps}`);
  await page.getByRole("button", { name: "Forward" }).click();
  await page.getByRole("button", { name: "Forward" }).click();
  assert.equal(await position(page), `Step 3 of ${steps}`);
  await page.getByRole("button", { name: "Back" }).click();
  assert.equal(await position(page), `Step 2 of ${steps}`);
  assert.equal(new URL(page.url()).hash, "#step=2");
  await page.keyboard.press("End");
  assert.equal(await position(page), `Step ${steps} of ${steps}`);
  assert.equal(await page.getByRole("button", { name: "Forward" }).isDisabled(), true);
  await page.keyboard.press("Home");
  await page.keyboard.press("ArrowRight");
  assert.equal(await position(page), `Step 2 of ${steps}`);
  await page.keyboard.press("ArrowLeft");
  assert.equal(await position(page), `Step 1 of ${steps}`);
  await page.locator("#slider").fill(String(steps - 1));
  assert.equal(await position(page), `Step ${steps - 1} of ${steps}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the address names the step, and each step shows its record", async () => {
  const { context, page, errors } = await open({}, "#step=2");
  const record = JSON.parse(await page.locator("#record").textContent());
  for (const number of [1, 2, record.steps.length]) {
    await page.goto(`${url}#step=${number}`);
    const step = record.steps[number - 1];
    assert.equal(await position(page), `Step ${number} of ${record.steps.length}`);
    assert.equal(await page.locator("#statement").textContent(), step.code);
    const current = page.locator('#source li[aria-current="step"]');
    assert.equal(await current.first().getAttribute("data-line"), String(step.line));
    const holders = await page.locator("#holders .holder code").allTextContents();
    assert.deepEqual(holders.sort(), Object.keys(step.holders).sort());
    const printed = record.steps.slice(0, number).flatMap((s) => s.printed);
    assert.equal(await page.locator("#printed .line").count(), printed.length);
    assert.equal(await page.locator("#printed .now").count(), step.printed.length);
    assert.equal(
      await page.locator(`#picture .step.current`).getAttribute("data-step"),
      String(number),
    );
    const findings = record.findings.filter((finding) => finding.step === number - 1);
    assert.equal(await page.locator("#findings li").count(), findings.length);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("an arrow goes from each holder that holds a Fred, and a click on the source goes to its next run", async () => {
  const { context, page, errors } = await open();
  const record = JSON.parse(await page.locator("#record").textContent());
  const busiest = record.steps.reduce(
    (best, step, index) =>
      Object.keys(step.holders).length > Object.keys(record.steps[best].holders).length ? index : best,
    0,
  );
  const pointing = Object.values(record.steps[busiest].holders).filter((holder) =>
    ["holds", "dangling"].includes(holder.state),
  ).length;
  await page.goto(`${url}#step=${busiest + 1}`);
  // The arrows are drawn on the frame after the step is shown.
  await page.waitForFunction(
    (count) => document.querySelectorAll("#arrows path").length === count,
    pointing,
    { timeout: 5000 },
  );
  const last = record.steps[record.steps.length - 1];
  await page.locator(`#source li[data-line="${last.line}"]`).click();
  const runs = record.steps
    .map((step, index) => (step.line === last.line ? index + 1 : 0))
    .filter((run) => run > busiest + 1);
  assert.equal(await position(page), `Step ${runs[0]} of ${record.steps.length}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the step that prints most keeps its lines in sight, and the last says how the program ended", async () => {
  const { context, page, errors } = await open();
  const record = JSON.parse(await page.locator("#record").textContent());
  const busiest = record.steps.reduce(
    (best, step, index) => (step.printed.length > record.steps[best].printed.length ? index : best),
    0,
  );
  await page.goto(`${url}#step=${busiest + 1}`);
  const inSight = await page.evaluate(() => {
    const box = document.getElementById("printed").getBoundingClientRect();
    return [...document.querySelectorAll("#printed .now")].map((line) => {
      const shown = line.getBoundingClientRect();
      return shown.top >= box.top - 1 && shown.bottom <= box.bottom + 1;
    });
  });
  assert.deepEqual(inSight, record.steps[busiest].printed.map(() => true));
  await page.goto(`${url}#step=${record.steps.length}`);
  assert.match(await page.locator("#ending").textContent(), /^The program exited with status 0\.$/);
  await page.goto(`${url}#step=1`);
  assert.equal(await page.locator("#ending").isHidden(), true);
  assert.deepEqual(errors, []);
  await context.close();
});

for (const scheme of ["light", "dark"]) {
  test(`a 375 px phone in the ${scheme} scheme scrolls no sideways`, async () => {
    const { context, page, errors } = await open(
      { viewport: { width: 375, height: 812 }, colorScheme: scheme },
      "#step=8",
    );
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 375, `the page is ${width} px wide`);
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background === "rgb(255, 255, 255)", scheme === "light");
    if (screenshots) {
      await page.screenshot({ path: `${screenshots}/phone-${scheme}.png`, fullPage: true });
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test("a wide screen, for a look", { skip: !screenshots }, async () => {
  const { context, page } = await open({ viewport: { width: 1280, height: 900 } }, "#step=8");
  await page.screenshot({ path: `${screenshots}/wide.png`, fullPage: true });
  await context.close();
});

test.after(() => browser.close());

// Predict, then see.
async function question(page) {
  return Number(await page.locator("#predict-question").getAttribute("data-step"));
}

// The numbers (1-based) of the steps that print, change who holds what or find
// something: those a reader is asked about.
function changingSteps(record) {
  return record.steps
    .map((step, index) => {
      const before = index > 0 ? JSON.stringify(record.steps[index - 1].holders) : "{}";
      const found = record.findings.some((finding) => finding.step === index);
      return step.printed.length > 0 || JSON.stringify(step.holders) !== before || found ? index + 1 : 0;
    })
    .filter(Boolean);
}

test("#predict asks about every step that prints or changes who holds what", async () => {
  const { context, page, errors } = await open({}, "#predict");
  const record = JSON.parse(await page.locator("#record").textContent());
  const changing = changingSteps(record).length;
  let asked = 0;
  for (;;) {
    const step = await question(page);
    asked += 1;
    await page.locator(`#predict-choices button[data-from="${step}"]`).click();
    assert.equal(await page.locator("#predict-feedback").textContent(), "Right: that is what this step does.");
    assert.equal(await position(page), `Step ${step} of ${await count(page)}`);
    if (await page.locator("#predict-next").isHidden()) break;
    await page.keyboard.press("Enter"); // the next question's button has the focus
  }
  assert.equal(asked, changing, "a question for each step that changes something");
  assert.equal(await page.locator("#predict-score").textContent(), `Done: ${asked} of ${asked} right.`);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a wrong prediction is told apart by the step it comes from", async () => {
  const { context, page, errors } = await open({}, "#predict&step=8");
  const step = await question(page);
  assert.ok(step >= 8);
  const wrong = page.locator(`#predict-choices button:not([data-from="${step}"])`).first();
  const from = await wrong.getAttribute("data-from");
  await wrong.click();
  assert.match(await page.locator("#predict-feedback").textContent(), new RegExp(`^Not quite: that is what step ${from} does`));
  assert.equal(await page.locator("#predict-score").textContent(), "0 of 1 right so far.");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the address asks from its step, its parts in either order, and says where nothing is left to ask", async () => {
  const { context, page, errors } = await open();
  const record = JSON.parse(await page.locator("#record").textContent());
  const steps = record.steps.length;
  const changing = changingSteps(record);
  const asked = changing.find((number) => number >= 8);
  const after = changing[changing.length - 1] + 1; // no step from it on is asked about
  // (the address, the step shown, the step asked about or null where none is left)
  const cases = [
    ["#predict&step=8", asked - 1, asked], // shown as it stands before the step asked about
    ["#step=8&predict", asked - 1, asked],
  ];
  if (after <= steps) cases.push([`#predict&step=${after}`, after, null], [`#step=${after}&predict`, after, null]);
  for (const [address, shown, askedAbout] of cases) {
    await page.goto("about:blank");
    await page.goto(url + address);
    assert.equal(await page.locator("#predict").isVisible(), true, address);
    assert.equal(await position(page), `Step ${shown} of ${steps}`, address);
    if (askedAbout === null) {
      assert.equal(
        await page.locator("#predict-question").textContent(),
        `No step from step ${after} on prints or changes who holds what.`,
      );
      assert.equal(await page.locator("#predict-choices button").count(), 0);
    } else {
      assert.equal(await question(page), askedAbout, address);
    }
  }
  // Changed while the page is open, the address is followed as it is on opening.
  await page.goto(`${url}#step=3`);
  await page.evaluate(() => (window.location.hash = "#step=8&predict"));
  assert.equal(await question(page), asked);
  await page.evaluate(() => (window.location.hash = "#step=5"));
  assert.equal(await page.locator("#predict").isVisible(), false);
  assert.equal(await position(page), `Step 5 of ${steps}`);
  assert.deepEqual(errors, []);
  await context.close();
});

for (const colorScheme of ["light", "dark"]) {
  test(`predicting fits a phone in the ${colorScheme} scheme`, async () => {
    const { context, page, errors } = await open({ viewport: { width: 375, height: 800 }, colorScheme }, "#predict");
    assert.equal(await page.locator("#predict").isVisible(), true);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.equal(overflow, 0);
    assert.deepEqual(errors, []);
    await context.close();
  });
}
