// The custom title bar: a primary-button press on an element marked
// data-drag-region moves the window, a double click toggles maximised.
// Controls inside the bar (buttons, links, inputs, or anything marked
// data-no-drag) keep their own clicks.
import type { WindowAction } from './types';

const INTERACTIVE = 'button, a, input, select, textarea, [role="button"], [data-no-drag]';

function inDragRegion(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest(INTERACTIVE)) return false;
  return target.closest('[data-drag-region]') !== null;
}

/** Installs the document-wide listeners; returns the function that removes them. */
export function installDragRegion(doc: Document, windowControl: (action: WindowAction) => void): () => void {
  const onMouseDown = (event: MouseEvent) => {
    // detail > 1 is the second press of a double click: leave it to the dblclick handler.
    if (event.button !== 0 || event.detail > 1 || !inDragRegion(event.target)) return;
    windowControl('startDrag');
  };
  const onDoubleClick = (event: MouseEvent) => {
    if (event.button !== 0 || !inDragRegion(event.target)) return;
    event.preventDefault();
    windowControl('maximize');
  };
  doc.addEventListener('mousedown', onMouseDown);
  doc.addEventListener('dblclick', onDoubleClick);
  return () => {
    doc.removeEventListener('mousedown', onMouseDown);
    doc.removeEventListener('dblclick', onDoubleClick);
  };
}
