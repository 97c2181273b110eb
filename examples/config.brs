# config.brs: the directories of the BRS text-retrieval engine's installation.
#
# A program of the Kestrion library reads this file from the path in the environment
# variable BRS, or from \config.brs at the root of the current drive when BRS is not set.
#
# One KEY=value a line. Keys are upper case and begin the line; the value is everything after
# the "=", up to the end of the line (trailing spaces and tabs are dropped). Lines that begin
# with no key, like these comments, are ignored. When a key appears twice, the later line wins.
# A line longer than 511 characters is ignored whole.
#
# ROOT is required: without a ROOT line (or with an empty one) the program stops with
# "BRS STARTUP ERROR: System is not configured." The root is used as written, so end it
# with a backslash. Every other key may be left out: its directory is then made from the root
# (shown after each key below). Working directory and common saves have no key: they are
# always ROOT\Work\ and <saves root>\Common\.
ROOT=D:\BRS\

# Programs (ROOT\Bin\)
BIN=D:\BRS\Bin\
# User definitions (ROOT\Config\Users\)
USERS=D:\BRS\Config\Users\
# User files (ROOT\Config\Files\)
USERSROOT=D:\BRS\Config\Files\
# Tables (ROOT\Config\Tables\)
TABLES=D:\BRS\Config\Tables\
# Database definitions (ROOT\Config\Database\)
DATABASES=D:\BRS\Config\Database\
# Database files (ROOT\Database\)
DBROOT=E:\BRSDATA\Database\
# Saved searches (ROOT\Config\Saves\); SAVES= is another name for the same key
SAVESROOT=D:\BRS\Config\Saves\
# Menus (ROOT\Menus\)
MENUS=D:\BRS\Menus\
# Language files (ROOT\Config\Language\)
LANGUAGES=D:\BRS\Config\Language\
