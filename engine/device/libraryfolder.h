// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A folder that the program's own libraries are loaded from (the engine
// library, and the SDL library beside it), held open so that every library
// is found in the very folder that was checked, whatever is renamed meanwhile.
//
// Code runs with the user's rights once loaded, so a folder or a library is
// refused unless only the user (or root) can have written it: a symbolic
// link, or one that another user owns, or that a group or others may write.
// A group may write only when it is the owner's private group (the user's own
// group of one, which umask 002 on Debian gives every file a user makes) and
// no access list grants more. Each library is opened without following links,
// checked through its descriptor and loaded through that descriptor's
// /proc/self/fd name, so that what was checked is what is loaded (the
// descriptor stays open, as the library stays loaded); its name is said on
// stderr before its code runs.
//
// Threads: any; each object by one thread at a time. It looks at the file
// system and loads code, so not on the UI thread.
class LibraryFolder
{
public:
    // A folder that is not open: every load fails.
    LibraryFolder() = default;
    // Opens the folder at `path` (absolute) and checks it; not open, with
    // error() saying why, when it is refused or cannot be opened.
    static LibraryFolder open(const QString &path);
    // A copy of the open folder `descriptor` (from open(), handed over), checked again.
    static LibraryFolder duplicate(int descriptor);

    LibraryFolder(LibraryFolder &&other) noexcept;
    LibraryFolder &operator=(LibraryFolder &&other) noexcept;
    LibraryFolder(const LibraryFolder &) = delete;
    LibraryFolder &operator=(const LibraryFolder &) = delete;
    ~LibraryFolder();

    bool isOpen() const { return m_descriptor >= 0; }
    // Why the folder is not open.
    QString error() const { return m_error; }
    QString path() const { return m_path; }
    // The folder's descriptor, still owned by this object (-1 when not open).
    int descriptor() const { return m_descriptor; }

    // Loads the library `name` of this folder (all its symbols bound at once,
    // none offered to other libraries): its handle, or null with *error saying
    // why (the caller says it). A library once loaded stays loaded.
    void *load(const QString &name, QString *error) const;

    // Opens the file `name` of this folder under the same checks (a library, or
    // the program beside it, started through its descriptor's /proc/self/fd
    // name): the descriptor (the caller's), or -1 with *error saying why.
    int openChecked(const QString &name, QString *error) const;

private:
    LibraryFolder(int descriptor, QString path);

    int m_descriptor = -1;
    QString m_path;
    QString m_error;
};
