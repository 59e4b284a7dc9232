"""The bridge client that every script speaking to the window from outside the page loads first
(bridge_client.js), and the helpers the probe build's page scripts start with."""
import os

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "bridge_client.js")) as f:
    CLIENT = f.read()

# For the scripts the probe build runs in the page: `call` (the parsed answer), `text` (its JSON
# text), `outcome` ({ok, raw} or {ok: false, error, code}), `report` (a line on the probe's
# standard output) and `ready` (the page marked itself ready).
PRELUDE = CLIENT + """
const {call, text, outcome} = molvaraBridge;
const report = (line) => call('test_report', {text: String(line)});
function ready() {
  return new Promise((resolve) => {
    const observer = new MutationObserver(() => check());
    const check = () => {
      if (!document.querySelector('[data-ready="true"]')) return false;
      observer.disconnect();
      resolve();
      return true;
    };
    if (!check()) observer.observe(document, {subtree: true, childList: true, attributes: true});
  });
}
"""

# Run through WebDriver (arguments: cmd, args, doc, done): settles with the outcome, as the page's
# own client would read it.
INVOKE = CLIENT + """
const [cmd, args, doc, done] = arguments;
molvaraBridge.outcome(molvaraBridge.post(cmd, args, doc == null ? undefined : doc)).then(done);
"""
