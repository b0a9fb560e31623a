// A page the recorder writes for a learner's own program is one file: moved into
// a folder of its own, it loads nothing but itself, and its script and its runs'
// pages work there.
//
// Usage: node alone_test.mjs PAGE...
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { pathToFileURL } from "node:url";
import { browser, open } from "./browser.mjs";

for (const path of process.argv.slice(2)) {
  test(`${basename(path)} works moved into a folder of its own`, async () => {
    const folder = mkdtempSync(join(tmpdir(), "alone-"));
    try {
      const moved = join(folder, basename(path));
      copyFileSync(path, moved);
      const url = pathToFileURL(moved).href;
      const { context, page, errors, requested } = await open(url);
      const position = page.locator("#position");
      // The position is written into the page as it opens; only its script moves it.
      await page.keyboard.press("Home");
      await page.getByRole("button", { name: "Forward" }).click();
      assert.match(await position.textContent(), /^(Step|Row) 2 of \d+$/);
      for (const frame of await page.locator("iframe").all()) {
        const inner = page.frameLocator(`#${await frame.getAttribute("id")}`);
        await inner.locator("#statement").filter({ hasText: /./ }).waitFor({ timeout: 5000 });
      }
      assert.deepEqual(requested, [url]);
      assert.deepEqual(errors, []);
      await context.close();
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
}

test.after(() => browser.close());
