// What an output does once it is open, the same on every system: the
// system's own part (opening it beside its name) lives in the platform files.
#include "base/platform.h"

bool OutputFile::Commit() {
  if (!m_file.IsOpen()) return false;
  if (m_bInPlace) {
    m_bInPlace = false;
    return m_file.Close();
  }
  const bool synced = SyncToDisk(m_file);
  const bool closed = m_file.Close();
  if (!synced || !closed || !RenameOver(m_chTempName, m_chFinalName)) {
    Discard();
    return false;
  }
  m_chTempName[0] = '\0';
  return true;
}

void OutputFile::Discard() {
  (void)m_file.Close();
  m_bInPlace = false;
  if (m_chTempName[0] != '\0') {
    RemoveFile(m_chTempName);
    m_chTempName[0] = '\0';
  }
}
