// Types for pages that run in the Fomel-wealth desktop shell: the page API global
// `__DESKTOP_SHELL__`, the native commands, the update progress event and the `fomel.tts.*`
// messages that the desktop bridge answers. See page-api.md next to this file.
//
// A declaration script (no imports or exports): list it in your tsconfig "files", or reference it
// with `/// <reference path="fomel-desktop.d.ts" />`. Plain JavaScript pages get the same checks
// with "allowJs" and "checkJs".

declare namespace FomelDesktop {
  /** The arguments of a command that takes none: any record, or a byte payload (an ArrayBuffer or
   * a typed array); the shell does not read them. */
  type NoArgs = Record<string, unknown> | ArrayBuffer | ArrayBufferView;

  interface TtsSpeakArgs {
    /** Spoken as given; only its first 400 characters. White space alone speaks nothing. */
    text: string;
    /** A language tag such as "fa-IR"; the engine gets the part before the first "-" or "_".
     * Left out or null: the engine's default language. */
    lang?: string | null;
    /** 1 is the normal rate; clamped to 0.1 … 2. Left out or null: 1. */
    rate?: number | null;
  }

  interface UpdateBeginArgs {
    /** The installer's file name. Only its last path component is used, with everything but
     * ASCII letters, digits, "-", "." and "_" dropped; it must end in ".deb", ".AppImage",
     * ".exe" or ".msi" (any case) and be 1 to 128 characters long after that. */
    filename: string;
    /** The installer's size in bytes: a whole number from 0. Left out, null or 0: unknown. */
    total?: number | null;
  }

  interface UpdateChunkArgs {
    /** One piece of the installer in standard base64 (RFC 4648). Tab, line feed, carriage
     * return and space are skipped; the first "=" ends the piece; padding is optional. */
    data: string;
  }

  interface UpdateInstallArgs {
    /** Read only by a shell built with trusted keys (FOMEL_UPDATE_PUBLIC_KEYS): the standard
     * base64 of the 64-byte Ed25519 signature of the download, made by `sign-update sign` or over
     * the message of format 1 (page-api.md, "Signed installers"):
     *   "fomel-update-v1" and a zero byte (16 bytes),
     *   the byte length of the file name (8 bytes, big-endian),
     *   the `filename` exactly as passed to fomel_update_begin (UTF-8),
     *   the number of bytes received (8 bytes, big-endian),
     *   the SHA-512 digest of those bytes (64 bytes).
     * Left out or null: "signature required"; not base64 of 64 bytes, or made by no trusted key
     * for this download: "bad signature"; not a string: an argument error. Shells without keys
     * ignore it, so a page may always send it. */
    signature?: string | null;
  }

  /** The six native commands of the shell and the runtime's commands typed here: argument record
   * and the value that the promise resolves with. */
  interface Commands {
    /** Whether speech-dispatcher's `spd-say` is on the search path; asked once per run. */
    tts_available: { args: NoArgs; result: boolean };
    /** Stops speech in progress, then speaks. Rejects with "no tts backend" without `spd-say`. */
    tts_speak: { args: TtsSpeakArgs; result: null };
    /** Stops speech in progress. */
    tts_stop: { args: NoArgs; result: null };
    /** Starts a download: creates the empty file and answers with its path. */
    fomel_update_begin: { args: UpdateBeginArgs; result: string };
    /** Appends one piece; answers with the bytes received so far and sends an UpdateProgress. */
    fomel_update_chunk: { args: UpdateChunkArgs; result: number };
    /** Checks the download, starts its installer, answers with its path; the shell then closes
     * itself about 900 ms later. */
    fomel_update_install: { args: UpdateInstallArgs; result: string };

    "plugin:app|name": { args: NoArgs; result: string };
    "plugin:app|version": { args: NoArgs; result: string };
    "plugin:app|identifier": { args: NoArgs; result: string };
    "plugin:app|bundle_type": { args: NoArgs; result: string | null };
    "plugin:app|runtime_version": { args: NoArgs; result: string };
    "plugin:window|is_maximized": { args: { label?: string }; result: boolean };
  }

  type CommandName = keyof Commands;

  /** The error strings of the native commands. A call also rejects with the access policy's
   * "Command <name> not allowed by ACL" and with argument errors of the form
   * "invalid args `<key>` for command `<command>`: <reason>"; a failure of the operating system
   * rejects with its description followed by " (os error N)". */
  type CommandError =
    | "no tts backend"
    | "bad installer name"
    | "unsupported installer kind"
    | "unsafe update folder"
    | "bad base64"
    | "no download in progress"
    | "incomplete download"
    | "size mismatch"
    | "signature required"
    | "bad signature"
    | "state poisoned"
    | "write accepted no bytes"
    | "download in use by another instance"
    | "no installer for this package"
    | "install already started"
    | "a download is under way: install when it has finished"
    | (string & {});

  /** The invoke operation. Promises reject with a plain string (a CommandError), never an Error. */
  interface Core {
    invoke<C extends CommandName>(command: C, args?: Commands[C]["args"]): Promise<Commands[C]["result"]>;
    /** Any other runtime command (docs/runtime-commands.md). Of the commands above, only those
     * without arguments accept a byte payload. */
    invoke(command: `plugin:${string}|${string}`,
           args?: Record<string, unknown> | ArrayBuffer | ArrayBufferView): Promise<unknown>;
  }

  /** What an event handler receives. */
  interface ShellEvent<T> {
    /** The event name, for example "fomel://update-progress". */
    event: string;
    /** The id of this listener. */
    id: number;
    payload: T;
  }

  /** The payload of "fomel://update-progress", sent after every successful chunk. */
  interface UpdateProgress {
    /** Bytes received since the download began, this piece included. */
    received: number;
    /** The size announced at begin; 0 when none was. */
    total: number;
    /** 0 to 100 (rounded, capped at 100), or -1 when `total` is 0. */
    percent: number;
  }

  interface Events {
    "fomel://update-progress": UpdateProgress;
  }

  /** Stops listening; resolves with null. Calling it again does nothing. */
  type Unlisten = () => Promise<null>;

  interface EventApi {
    listen<E extends keyof Events>(event: E, handler: (event: ShellEvent<Events[E]>) => void): Promise<Unlisten>;
    listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten>;
  }

  /** The page API global. */
  interface Shell {
    readonly core: Core;
    readonly event: EventApi;
  }

  /** Messages that a panel posts to its own window; the desktop bridge answers them. */
  interface TtsSpeakMessage {
    type: "fomel.tts.speak";
    /** Cut to its first 400 UTF-16 code units, then trimmed; empty after that: nothing happens. */
    text: string;
    /** Default "fa-IR". */
    lang?: string;
    /** Kept when a number above 0 and at most 2; otherwise 1. */
    rate?: number;
  }
  interface TtsStopMessage {
    type: "fomel.tts.stop";
  }
  interface TtsPingMessage {
    type: "fomel.tts.ping";
  }
  /** The bridge's answer to a ping, sent only when native speech is present. */
  interface TtsPongMessage {
    type: "fomel.tts.pong";
  }
  type TtsRequest = TtsSpeakMessage | TtsStopMessage | TtsPingMessage;
  type TtsMessage = TtsRequest | TtsPongMessage;
}

/** The page API global; present in pages of the shell's window, absent in a browser. */
declare var __DESKTOP_SHELL__: FomelDesktop.Shell | undefined;
/** True in every top-level document of the shell's window (set by the desktop bridge). */
declare var __FOMEL_DESKTOP__: true | undefined;
declare var __FOMEL_DESKTOP_BRIDGE_INSTALLED__: true | undefined;
