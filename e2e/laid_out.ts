// The characters of a text in the order the engine lays them out: left to
// right along each line, lines from the top. Format characters (the isolates
// themselves) drop out. A right-to-left word reads reversed, so a
// Latin name shows here exactly as the cashier reads it only when its
// characters stand in their own order.
import type { App } from './harness'

const LAID_OUT = `
  const chars = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (let i = 0; i < node.data.length; i++) {
      if (/\\p{Cf}/u.test(node.data[i])) continue;
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const box = range.getBoundingClientRect();
      if (box.width > 0) chars.push({ c: node.data[i], x: box.left, y: Math.round(box.top + box.height / 2) });
    }
  }
  // Characters of one line share their middle within a few pixels.
  chars.sort((a, b) => (Math.abs(a.y - b.y) > 4 ? a.y - b.y : a.x - b.x));
  return chars.map((ch) => ch.c).join('');
`

// The element's text as laid out.
export function laid_out(app: App, css: string): Promise<string> {
  return app.execute<string>(`const root = document.querySelector(arguments[0]); ${LAID_OUT}`, css)
}

// A text as laid out in a right-to-left line of this font beside the element
// `near` (an <option>'s text, which the closed list shows in a line of its own).
export function laid_out_rtl(app: App, near: string, text: string): Promise<string> {
  return app.execute<string>(
    `const root = document.createElement('div');
     root.dir = 'rtl';
     root.style.cssText = 'position: fixed; top: 0; right: 0; white-space: pre; font: ' + getComputedStyle(document.querySelector(arguments[0])).font;
     root.textContent = arguments[1];
     document.body.append(root);
     try { ${LAID_OUT} } finally { root.remove(); }`,
    near,
    text,
  )
}
