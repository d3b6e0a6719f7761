// Prints the tonal-spot scheme of each seed (light and dark) as JSON, from the reference package.
import { argbFromHex, hexFromArgb, Hct, SchemeTonalSpot, MaterialDynamicColors } from '@material/material-color-utilities';

const roles = process.argv[2].split(',');
const seeds = process.argv.slice(3);
const out = {};
for (const seed of seeds) {
  out[seed] = {};
  for (const dark of [false, true]) {
    const scheme = new SchemeTonalSpot(Hct.fromInt(argbFromHex(seed)), dark, 0.0);
    const values = {};
    for (const role of roles) {
      const name = role === 'onInverseSurface' ? 'inverseOnSurface' : role;
      values[role] = hexFromArgb(MaterialDynamicColors[name].getArgb(scheme));
    }
    out[seed][dark ? 'dark' : 'light'] = values;
  }
}
console.log(JSON.stringify(out));
