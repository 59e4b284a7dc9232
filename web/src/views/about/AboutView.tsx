// The about view: its screen lands in its own step; until then the content area stays empty
// under the view's title.
export function AboutView() {
  return null;
}
