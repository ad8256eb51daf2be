// Runs the packaged polkit rule the way polkitd does (a JavaScript function given
// an action and a subject) and checks whom it lets set the clock and start the
// wake-alarm unit. Runs in a bare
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
// details: what polkitd's action.lookup() gives, as systemd sends it.
function action(id, details = {}) {
  return { id, lookup: (key) => details[key] };
}

const setTime = 'org.freedesktop.timedate1.set-time';
const units = 'org.freedesktop.systemd1.manage-units';
const startAlarm = { unit: 'zetrin-wakealarm@1799278200.service', verb: 'start' };
const cases = [
  // [what, action (an id, or [id, details]), subject, expected]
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
  ['member starts the wake-alarm unit', [units, startAlarm], { groups: [group] }, Result.YES],
  ['not a member starts the wake-alarm unit', [units, startAlarm], { groups: ['users'] }, Result.NOT_HANDLED],
  ['member over ssh starts the wake-alarm unit', [units, startAlarm], { groups: [group], local: false }, Result.NOT_HANDLED],
  ['member in a background session starts it', [units, startAlarm], { groups: [group], active: false }, Result.NOT_HANDLED],
  ...['stop', 'restart', 'reload', 'kill', 'reset-failed', 'enable', ''].map((verb) =>
    [`member: verb "${verb}" on the wake-alarm unit`, [units, { ...startAlarm, verb }], { groups: [group] }, Result.NOT_HANDLED]),
  ...['zetrin-wakealarm@.service', 'zetrin-wakealarm@abc.service', 'zetrin-wakealarm@1.service.bak',
    'xzetrin-wakealarm@1.service', 'zetrin-wakealarm@1.timer', 'systemd-timesyncd.service', 'poweroff.target', ''].map((unit) =>
    [`member starts ${unit || 'no unit'}`, [units, { unit, verb: 'start' }], { groups: [group] }, Result.NOT_HANDLED]),
  ['member: manage-units with no details', units, { groups: [group] }, Result.NOT_HANDLED],
  ['member: unit files', ['org.freedesktop.systemd1.manage-unit-files', startAlarm], { groups: [group] }, Result.NOT_HANDLED],
];

let failed = 0;
for (const [what, act, who, expected] of cases) {
  const [id, details] = Array.isArray(act) ? act : [act, {}];
  let got = rules[0](action(id, details), subject(who));
  if (got === undefined) got = Result.NOT_HANDLED;  // polkitd treats no answer as not handled
  if (got !== expected) {
    console.error(`FAIL ${what}: ${id} gives ${got}, expected ${expected}`);
    failed++;
  }
}
if (failed) process.exit(1);
console.log(`${cases.length} cases passed`);
