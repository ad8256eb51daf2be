// Runs the packaged polkit rule the way polkitd does (a JavaScript function given
// an action and a subject) and checks whom it lets set the clock. Runs in a bare
// context, without Node's globals, as polkitd's interpreter would.
'use strict';
const fs = require('fs');
const vm = require('vm');

const [rulePath, group] = process.argv.slice(2);
const rules = [];
const Result = {
  NO: 'no', YES: 'yes', AUTH_SELF: 'auth_self', AUTH_SELF_KEEP: 'auth_self_keep',
  AUTH_ADMIN: 'auth_admin', AUTH_ADMIN_KEEP: 'auth_admin_keep', NOT_HANDLED: null,
};
const polkit = {
  Result,
  addRule: (fn) => rules.push(fn),
  addAdminRule: () => { throw new Error('the rule must not change who counts as administrator'); },
  log: () => {},
  spawn: () => { throw new Error('the rule must not run programs'); },
};
vm.runInNewContext(fs.readFileSync(rulePath, 'utf8'), { polkit }, { filename: rulePath });
if (rules.length !== 1) {
  console.error(`expected one rule, found ${rules.length}`);
  process.exit(1);
}

function subject({ groups, local = true, active = true }) {
  return { user: 'clerk', local, active, isInGroup: (g) => groups.includes(g) };
}
function action(id) {
  return { id, lookup: () => undefined };
}

const setTime = 'org.freedesktop.timedate1.set-time';
const cases = [
  // [what, action, subject, expected]
  ['member, active local session', setTime, { groups: [group] }, Result.YES],
  ['member among other groups', setTime, { groups: ['users', group, 'audio'] }, Result.YES],
  ['not a member', setTime, { groups: ['users', 'sudo'] }, Result.NOT_HANDLED],
  ['group of a similar name', setTime, { groups: [group + 's', 'x' + group] }, Result.NOT_HANDLED],
  ['member over ssh (not local)', setTime, { groups: [group], local: false }, Result.NOT_HANDLED],
  ['member in a background session', setTime, { groups: [group], active: false }, Result.NOT_HANDLED],
  ['member: time zone', 'org.freedesktop.timedate1.set-timezone', { groups: [group] }, Result.NOT_HANDLED],
  ['member: RTC in local time', 'org.freedesktop.timedate1.set-local-rtc', { groups: [group] }, Result.NOT_HANDLED],
  ['member: automatic sync', 'org.freedesktop.timedate1.set-ntp', { groups: [group] }, Result.NOT_HANDLED],
  ['member: power off', 'org.freedesktop.login1.power-off', { groups: [group] }, Result.NOT_HANDLED],
  ['member: power off with others logged in', 'org.freedesktop.login1.power-off-multiple-sessions', { groups: [group] }, Result.NOT_HANDLED],
];

let failed = 0;
for (const [what, id, who, expected] of cases) {
  let got = rules[0](action(id), subject(who));
  if (got === undefined) got = Result.NOT_HANDLED;  // polkitd treats no answer as not handled
  if (got !== expected) {
    console.error(`FAIL ${what}: ${id} gives ${got}, expected ${expected}`);
    failed++;
  }
}
if (failed) process.exit(1);
console.log(`${cases.length} cases passed`);
