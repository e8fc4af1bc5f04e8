// Freezes Object.prototype before any page script runs, when the application asks for it.
Object.freeze(Object.prototype);
