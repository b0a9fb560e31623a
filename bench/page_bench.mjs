// Loads a recorded page in Debian's Chromium and prints how long it takes to
// load and to show a step, for bench/page_bench.py.
import { chromium } from "../tests/page/node_modules/playwright-core/index.mjs";

const [file] = process.argv.slice(2);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM, args: ["--no-sandbox"] });
const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
const errors = [];
page.on("pageerror", (error) => errors.push(String(error)));
const started = Date.now();
await page.goto(`file://${file}#step=1`, { timeout: 300000 });
await page.waitForFunction(() => document.getElementById("position").textContent.startsWith("Step 1 "));
console.log(`loaded and showing step 1 in ${((Date.now() - started) / 1000).toFixed(1)} s`);
const count = await page.evaluate(() => Number(document.getElementById("slider").max));
for (const step of [2, Math.floor(count / 2), count]) {
  // The time to show the step and lay the page out, as a reader waits for it.
  const milliseconds = await page.evaluate((number) => {
    const begun = performance.now();
    const slider = document.getElementById("slider");
    slider.value = String(number);
    slider.dispatchEvent(new Event("input"));
    document.body.getBoundingClientRect();
    return performance.now() - begun;
  }, step);
  console.log(`step ${String(step).padStart(6)}: ${milliseconds.toFixed(1).padStart(6)} ms (target under 50 ms)`);
}
await browser.close();
if (errors.length) {
  console.log(`the page failed: ${errors.join("; ")}`);
  process.exit(1);
}
