/* Recovery copies: the platform keeps a copy of an editor's unsaved text that outlives the
   process, and finds the copies of processes that have ended.

   A copy lives in $XDG_STATE_HOME/quillet/recovery (default ~/.local/state/quillet/recovery;
   the folder 0700, each file 0600, both ours and no links, or no copy is kept). It holds the
   editor's whole text, the document's path and what its file was, the caller's tag, the time
   and the writing process.
   It is taken in short pieces while the program is idle and written, synced and renamed into
   place on a worker of the platform, so typing never waits for the disk. SIGTERM and SIGHUP, and
   a lost display, write the copy before the process ends; after SIGKILL or a power cut the last
   copy written stays, taken at most two seconds after the last change it holds.

   The caller decides when: it keeps a copy while its document is modified and drops it once the
   text is saved or discarded. At start-up it claims the copies of ended processes (a claim is
   atomic: two processes starting at once never hold the same copy), then takes, deletes or
   releases them. Damaged, truncated or foreign files are skipped and left as they are.
   Written to compile both here and against the standard Win32 headers. */
#ifndef QUILLET_RECOVERY_H
#define QUILLET_RECOVERY_H
#include <windows.h>

/* RecoveryClaimCopies flags */
#define RCF_HANDED 0x00000001 /* the copy was handed to this process by the one that started it */

typedef struct tagRECOVERYINFO {
  DWORD cbSize;               /* sizeof(RECOVERYINFO) */
  DWORD dwTag;                /* the tag given to RecoveryKeepCopy */
  DWORD dwProcessId;          /* the process that wrote the copy */
  FILETIME ftWritten;         /* when it was written (UTC, 100 ns units since 1601) */
  WCHAR szDocument[MAX_PATH]; /* the document's path; empty for an unnamed document */
  BOOL fDiskFile;             /* diskFile holds the file as the writer last loaded or saved it */
  BY_HANDLE_FILE_INFORMATION diskFile; /* volume, index, size, write and change time only */
} RECOVERYINFO, *LPRECOVERYINFO;

#ifdef __cplusplus
extern "C++" {
#endif

/* Keeps a copy of hwndEdit's text for the document lpszDocument (NULL or empty: unnamed); dwTag
   and lpDiskFile (the document's file as last loaded or saved; NULL: not known) are stored
   with it. Call it after every change while the document is modified: it costs nothing on the
   input path. FALSE when no copy can be kept (no usable folder). */
BOOL WINAPI RecoveryKeepCopy(HWND hwndEdit, LPCWSTR lpszDocument, DWORD dwTag,
                             const BY_HANDLE_FILE_INFORMATION* lpDiskFile);
/* Stops keeping hwndEdit's copy and removes it: the text was saved or discarded. */
BOOL WINAPI RecoveryDropCopy(HWND hwndEdit);

/* Claims for this process the copies of processes that have ended, or the one copy the
   process that started this one handed to it (then *lpdwFlags gets RCF_HANDED). Returns how
   many copies this process now holds. */
int WINAPI RecoveryClaimCopies(LPDWORD lpdwFlags);
/* Takes the next copy held: it becomes this process's own copy, the one RecoveryKeepCopy
   writes and RecoveryDropCopy removes. Returns its text, zero-terminated, in a LocalAlloc block
   the caller frees, and fills *lpInfo; NULL when no readable copy is left. */
LPWSTR WINAPI RecoveryTakeCopy(LPRECOVERYINFO lpInfo);
/* CreateProcessW that hands the next copy held to the new process. FALSE when none is held
   or the process cannot be started (the copy is then still held). */
BOOL WINAPI RecoveryStartInstance(LPCWSTR lpApplicationName, LPWSTR lpCommandLine);
/* Gives the copies still held back, for the next start to find. */
void WINAPI RecoveryReleaseCopies(void);
/* Removes the copies still held. */
void WINAPI RecoveryDeleteCopies(void);

#ifdef __cplusplus
}
#endif
#endif
