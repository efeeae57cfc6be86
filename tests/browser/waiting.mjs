// A wait in the checks lasts until what it waits for comes, however loaded
// the machine: CTest's limit on the suite ends one that never does. While
// it lasts, it says every minute what it still waits for, so that a suite
// CTest ends as hung says where it stood.

// Answers what `work` (a promise) answers, saying every minute that it
// still waits for `what` (words, or a function, maybe async, that answers
// them).
export async function waitNoting(what, work) {
  const say = async () => console.log(`# still waiting for ${typeof what === 'function' ? await what() : what}`);
  const note = setInterval(() => say().catch(() => {}), 60_000);
  try {
    return await work;
  } finally {
    clearInterval(note);
  }
}
