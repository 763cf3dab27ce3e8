// The two services the library needs from its platform: showing a warning to
// the user and removing a file by name. Kept apart so a port replaces only this.
#ifndef ZELQMIDI_INTERFACE_PLATFORM_H
#define ZELQMIDI_INTERFACE_PLATFORM_H

using WarningHandler = void (*)(const char* title, const char* text);

// Shows a blocking warning: the host's handler when one is installed,
// otherwise "Error: <text>" on standard error, flushed before returning.
void ShowWarning(const char* title, const char* text);

// Installs the host's handler; nullptr restores the standard-error default.
void InstallWarningHandler(WarningHandler handler);

// Removes a file by name; the outcome is not reported (a missing file is fine).
// Never removes a directory.
void RemoveFile(const char* name);

#endif
