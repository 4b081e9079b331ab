#!/usr/bin/python3
"""Writes two support requests into the rights store file named by the
argument, as a workstation writes them, for the rights window's pictures."""

import sqlite3
import sys
import time

db = sqlite3.connect(sys.argv[1])
now = int(time.time())
rows = [(now - 3600, "Brok:BrwPSAD", "ana", "No encuentro Tipos de MultiImportacion"),
        (now - 600, "Kesto:TreeApp", "bea", "El árbol no se abre")]
db.executemany("INSERT INTO support_requests (requested_at, procedure, module, application, "
               "user_name, topic, comment) VALUES (?, ?, 'KESTO', 'KESTO', ?, '', ?)", rows)
db.commit()
