// Compiled by tools/ci/70-page-types.sh under the tsconfig.json of docs/page-api.md: the
// declarations take a byte payload where the reference says the shell answers one, and refuse it
// where the shell rejects it.
const shell = window.__DESKTOP_SHELL__;
if (shell) {
  shell.core.invoke('tts_available', new Uint8Array(3));
  shell.core.invoke('tts_stop', new ArrayBuffer(2));
  shell.core.invoke('plugin:image|new', new Uint8Array(4));
  // @ts-expect-error a command with arguments rejects a byte payload
  shell.core.invoke('tts_speak', new Uint8Array(3));
  // @ts-expect-error so does every command that reads a key
  shell.core.invoke('fomel_update_chunk', new ArrayBuffer(4));
  // @ts-expect-error install reads its signature in a shell built with trusted keys
  shell.core.invoke('fomel_update_install', new DataView(new ArrayBuffer(1)));
}
