// Prints Japan's holidays as two independent packages give them, one per line:
// "<source> TAB yyyy-mm-dd TAB name". The first line is "last TAB <year>", the
// last year of the list package's data. Run with NODE_PATH at the packages.
const listed = require("@holiday-jp/holiday_jp");
const computed = require("japanese-holidays");

const pad = (n) => String(n).padStart(2, "0");
const lines = [];
let last = 0;
for (const h of listed.between(new Date(1980, 0, 1), new Date(2200, 0, 1))) {
  // The package's dates are midnight UTC of the day meant.
  const d = h.date;
  const text = `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
  last = Math.max(last, d.getUTCFullYear());
  lines.push(`listed\t${text}\t${h.name}`);
}
for (let y = 1980; y <= last; ++y) {
  for (const h of computed.getHolidaysOf(y)) lines.push(`computed\t${y}-${pad(h.month)}-${pad(h.date)}\t${h.name}`);
}
process.stdout.write(`last\t${last}\n` + lines.join("\n") + "\n");
