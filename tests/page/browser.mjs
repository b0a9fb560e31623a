// Opens a recorded page in Debian's Chromium for the page's tests, as a reader
// opens it from disk. The page may load nothing but files: its own, and the
// page's script and style in the checkout where a page of the project's links
// to them. Whatever fails to load is an error, as is anything said in the console.
import { chromium } from "playwright-core";

export const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox"],
});

export async function open(url, options = {}, hash = "") {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  const errors = [];
  const requested = [];
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("requestfailed", (request) => errors.push(`${request.url()}: ${request.failure()?.errorText}`));
  page.on("request", (request) => requested.push(request.url()));
  await page.route("**/*", (route) =>
    route.request().url().startsWith("file:") ? route.continue() : route.abort(),
  );
  await page.goto(url + hash);
  return { context, page, errors, requested };
}
