// Drives a page of two runs side by side in Debian's Chromium: it opens at the
// first row where the runs differ, steps both runs together, keeps each run's
// own step where it has no match, and fits a phone in both colour schemes.
//
// Usage: node compare_test.mjs PAGE FIRST_DIFFERENCE_STATEMENT
import { test } from "node:test";
import assert from "node:assert/strict";
import { pathToFileURL } from "node:url";
import { browser, open as openPage } from "./browser.mjs";

const [pagePath, firstDifference] = process.argv.slice(2);
const url = pathToFileURL(pagePath).href;
const open = (options = {}, hash = "") => openPage(url, options, hash);

// What each run's page shows: its step and its statement, once it has moved there.
async function sides(page) {
  await page.waitForFunction(() => document.querySelector("#left-step").textContent !== "");
  const shown = [];
  for (const id of ["left", "right"]) {
    const frame = page.frameLocator(`#${id}`);
    shown.push([await frame.locator("#position").textContent(), await frame.locator("#statement").textContent()]);
  }
  return shown;
}

test("it opens at the first row where the runs differ, with both runs there", async () => {
  const { context, page, errors } = await open();
  await page.waitForFunction(() => document.querySelector("#verdict").textContent !== "");
  assert.equal(await page.locator("#verdict").textContent(), "The two runs differ here.");
  const shown = await sides(page);
  assert.equal(shown[0][1], firstDifference);
  assert.match(new URL(page.url()).hash || "#row=", /^#row=\d*$/);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the controls step both runs together, and each keeps its step where it has none", async () => {
  const { context, page, errors } = await open();
  await sides(page);
  const rows = Number(await page.locator("#slider").getAttribute("max"));
  await page.keyboard.press("Home");
  await page.waitForFunction(() => document.querySelector("#position").textContent.startsWith("Row 1 "));
  for (let row = 1; row < rows; row += 1) {
    await page.getByRole("button", { name: "Forward" }).click();
    const [left, right] = ["#left-step", "#right-step"].map((id) => page.locator(id));
    for (const [side, label] of [["left", left], ["right", right]]) {
      const said = await label.textContent();
      const step = Number(/(\d+)$/.exec(said)[1]);
      const frame = page.frameLocator(`#${side}`);
      await assert.doesNotReject(
        frame.locator("#position", { hasText: new RegExp(`^Step ${step} of`) }).waitFor({ timeout: 2000 }),
      );
    }
  }
  assert.equal(await page.getByRole("button", { name: "Forward" }).isDisabled(), true);
  assert.equal(new URL(page.url()).hash, `#row=${rows}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test("#step=N opens at the row of the first run's step N", async () => {
  for (const step of [2, 5]) {
    const { context, page, errors } = await open({}, `#step=${step}`);
    await sides(page);
    assert.equal(await page.locator("#left-step").textContent(), `Step ${step}`);
    await assert.doesNotReject(
      page.frameLocator("#left").locator("#position", { hasText: new RegExp(`^Step ${step} of`) }).waitFor(),
    );
    assert.deepEqual(errors, []);
    await context.close();
  }
});

for (const colorScheme of ["light", "dark"]) {
  test(`on a phone, in the ${colorScheme} scheme, nothing runs off the side`, async () => {
    const { context, page, errors } = await open({ viewport: { width: 375, height: 800 }, colorScheme });
    await sides(page);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.equal(overflow, 0);
    // Stepping moves the runs' pages, never this one away from its controls.
    await page.getByRole("button", { name: "Forward" }).click();
    await page.getByRole("button", { name: "Back" }).click();
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background === "rgb(255, 255, 255)", colorScheme === "light");
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test.after(() => browser.close());
