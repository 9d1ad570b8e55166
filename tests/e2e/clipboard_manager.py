"""A minimal freedesktop clipboard manager: owns CLIPBOARD_MANAGER and
answers a client that asks it to SAVE_TARGETS on its way out. Prints "ready"
once it owns the selection.

    clipboard_manager.py [fetches]   fetches the clipboard's text, answers
                                     the client, prints the text and ends
    clipboard_manager.py keeps       for every client: fetches the text,
                                     answers, takes the clipboard over and
                                     serves the text from then on, printing
                                     it; stays, as desktops' managers do
    clipboard_manager.py keeps-slowly
                                     the same, but starts fetching a second
                                     after the request
    clipboard_manager.py stores-nothing
                                     answers every request at once as saved,
                                     without fetching a byte, prints "asked"
                                     and stays (as sway's X window manager)
    clipboard_manager.py stores-nothing-slowly
                                     the same, but answers a second after
                                     the request
    clipboard_manager.py stray-answer
                                     fetches the text, then sends the client
                                     an answer about another selection that
                                     reads as saved, and half a second later
                                     its real answer: not saved; prints
                                     "asked" and stays
"""
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event

mode = sys.argv[1] if len(sys.argv) > 1 else 'fetches'
d = display.Display()
atom = lambda name: d.intern_atom(name)
manager, save_targets, clipboard, utf8, targets = (
    atom('CLIPBOARD_MANAGER'), atom('SAVE_TARGETS'), atom('CLIPBOARD'), atom('UTF8_STRING'),
    atom('TARGETS'))
stash = atom('DAYVANE_TEST_STASH')

win = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
win.set_selection_owner(manager, X.CurrentTime)
d.flush()
if d.get_selection_owner(manager) != win:
    sys.exit('could not own CLIPBOARD_MANAGER')
print('ready', flush=True)

# The text this manager serves once it has taken the clipboard over.
kept = None


def answer(request, saved, selection=manager):
    request.requestor.send_event(event.SelectionNotify(
        time=request.time, requestor=request.requestor, selection=selection, target=save_targets,
        property=request.property if saved else X.NONE))
    d.flush()


def serve(request):
    """Answers a reader of the clipboard that this manager has taken over."""
    prop = request.property or request.target
    if kept is None or request.selection != clipboard:
        prop = X.NONE
    elif request.target == targets:
        request.requestor.change_property(prop, Xatom.ATOM, 32, [targets, utf8, Xatom.STRING])
    elif request.target in (utf8, Xatom.STRING):
        request.requestor.change_property(prop, request.target, 8, kept.encode())
    else:
        prop = X.NONE
    request.requestor.send_event(event.SelectionNotify(
        time=request.time, requestor=request.requestor, selection=request.selection,
        target=request.target, property=prop))
    d.flush()


def fetch():
    """The clipboard's text, or None."""
    win.convert_selection(clipboard, utf8, stash, X.CurrentTime)
    d.flush()
    while True:
        n = d.next_event()
        if n.type == X.SelectionNotify and n.requestor == win:
            break
    saved = win.get_full_property(stash, X.AnyPropertyType) if n.property else None
    return saved.value.decode() if saved and isinstance(saved.value, bytes) else None


while True:
    e = d.next_event()
    if e.type == X.SelectionRequest and e.selection == clipboard:
        serve(e)
        continue
    if e.type != X.SelectionRequest or e.selection != manager or e.target != save_targets:
        continue
    if mode in ('stores-nothing', 'stores-nothing-slowly'):
        if mode == 'stores-nothing-slowly':
            time.sleep(1)
        answer(e, True)
        print('asked', flush=True)
        continue
    if mode == 'keeps-slowly':
        time.sleep(1)
    text = fetch()
    if mode == 'stray-answer':
        answer(e, True, selection=Xatom.PRIMARY)
        time.sleep(0.5)
        answer(e, False)
        print('asked', flush=True)
        continue
    answer(e, text is not None)
    print(text or '', flush=True)
    if mode == 'fetches':
        break
    if text is not None:
        kept = text
        win.set_selection_owner(clipboard, X.CurrentTime)
        d.flush()
