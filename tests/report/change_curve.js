// node change_curve.js TRAIN COPY: a copy of the train folder whose step4
// current curve lies 15 A higher, so the camshaft leaves step 4 later.
'use strict';
const fs = require('fs');
const path = require('path');
const [, , train, copy] = process.argv;
fs.rmSync(copy, { recursive: true, force: true });
fs.cpSync(train, copy, { recursive: true });
const file = path.join(copy, 'notch', 'power_current.csv');
const text = fs.readFileSync(file, 'utf8').split('\n').map((line) => {
  if (!/^\d/.test(line)) return line;
  const fields = line.split(',');
  fields[4] = String(Number(fields[4]) + 15);
  return fields.join(',');
});
fs.writeFileSync(file, text.join('\n'));
