#!/usr/bin/env bash
# The shipped package, read with msitools: a 32-bit, per-machine Windows
# Installer package of Quillet by Brindlecroft at this release's version,
# carrying exactly the shipped Quillet.exe, the Quillet.com beside it and the
# administrative template of its policies, and nothing else (no SDK stand-in,
# no COM registration, no registry values of its own but the verbs and the
# version-check policy, which only DISABLEVERSIONCHECK=1 installs). A signed
# package carries the shipped Quillet.exe and Quillet.com signed. A later release removes it
# whole before it installs, and an earlier one is refused.
# Usage: check-shipped-package.sh Quillet.msi Quillet.exe PACKAGE_VERSION
#                                 POLICY_DIR
set -euo pipefail
msi="$(realpath "$1")" exe="$(realpath "$2")" version="$3" policy_dir="$(realpath "$4")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# msiinfo writes the streams of a table it exports (the icon) into the
# current folder.
cd "$work"
for table in Property File Component Directory Shortcut Icon Registry LaunchCondition Upgrade InstallExecuteSequence; do
  msiinfo export "$msi" "$table" >"$work/$table.idt"
done
msiinfo tables "$msi" >"$work/tables"
msiinfo suminfo "$msi" >"$work/suminfo"
msiextract -C "$work/files" "$msi" >"$work/extracted"
python3 - "$work" "$exe" "$version" "$policy_dir" <<'PY'
import os, struct, sys
work, exe, version, policy_dir = sys.argv[1:]
console = os.path.join(os.path.dirname(exe), 'Quillet.com')
failures, checks = [], 0

def rows(table):
    with open(os.path.join(work, table + '.idt'), encoding='utf-8') as f:
        lines = f.read().split('\n')[3:]  # column names, types, key line
    return [line.split('\t') for line in lines if line]

def expect(what, actual, wanted):
    global checks
    checks += 1
    if actual != wanted:
        failures.append('%s: %r, expected %r' % (what, actual, wanted))

def security_directory(image):
    """Offset of the PE header's checksum and of its certificate-table entry."""
    pe = struct.unpack_from('<I', image, 0x3c)[0]
    optional = pe + 24
    directories = optional + (96 if struct.unpack_from('<H', image, optional)[0] == 0x10b else 112)
    return optional + 64, directories + 4 * 8

def is_program_signed_or_not(packaged, shipped):
    """The shipped program, or the same with a signature: the signer sets the
    checksum and the certificate-table entry, pads the image and appends the
    certificate table."""
    if packaged == shipped:
        return True
    packaged, shipped = bytearray(packaged), bytearray(shipped)
    checksum, table = security_directory(packaged)
    offset, size = struct.unpack_from('<II', packaged, table)
    if size == 0 or offset < len(shipped) or any(packaged[len(shipped):offset]):
        return False
    for image in (packaged, shipped):
        image[checksum:checksum + 4] = bytes(4)
        image[table:table + 8] = bytes(8)
    return packaged[:len(shipped)] == shipped

props = {r[0]: r[1] for r in rows('Property')}
for name, wanted in [('ProductName', 'Quillet'), ('Manufacturer', 'Brindlecroft'),
                     ('ProductVersion', version), ('ALLUSERS', '1'),
                     ('UpgradeCode', '{699EEF78-3CE7-4F44-B613-33193EA32DC9}'),
                     ('ARPPRODUCTICON', 'Quillet.ico')]:
    expect('Property ' + name, props.get(name), wanted)
expect('Icon table', [r[0] for r in rows('Icon')], ['Quillet.ico'])
suminfo = dict(line.split(': ', 1) for line in open(os.path.join(work, 'suminfo')).read().splitlines() if ': ' in line)
expect('platform and language (Template)', suminfo.get('Template'), 'Intel;1033')
expect('files in the package', [(r[0], r[2]) for r in rows('File')],
       [('QuilletExe', 'Quillet.exe'), ('QuilletCom', 'Quillet.com'), ('QuilletAdmx', 'Quillet.admx'),
        ('QuilletAdml', 'Quillet.adml')])
# Each program a component of its own, with the program as its key.
expect('components of the programs (component, key)',
       sorted((r[0], r[5]) for r in rows('Component') if r[5] in ('QuilletExe', 'QuilletCom')),
       [('QuilletConsole', 'QuilletCom'), ('QuilletProgram', 'QuilletExe')])
expect('folders of the program and its template', sorted((r[0], r[1], r[2]) for r in rows('Directory')
                                                         if r[0] in ('INSTALLDIR', 'POLICYDEFINITIONS', 'POLICYDEFINITIONSENUS')),
       [('INSTALLDIR', 'ProgramFilesFolder', 'Quillet'), ('POLICYDEFINITIONS', 'INSTALLDIR', 'PolicyDefinitions'),
        ('POLICYDEFINITIONSENUS', 'POLICYDEFINITIONS', 'en-US')])
# A major upgrade of every earlier version, the earlier product removed
# before anything is installed (both programs carry file version 1.0.0.1);
# a later version installed makes this one refuse.
sequence = {r[0]: int(r[2]) for r in rows('InstallExecuteSequence')}
expect('RemoveExistingProducts between InstallValidate and InstallInitialize',
       sequence.get('InstallValidate', 0) < sequence.get('RemoveExistingProducts', -1) < sequence.get('InstallInitialize', 0),
       True)
expect('Upgrade table (version min, max, attributes, property)', sorted((r[1], r[2], r[4], r[6]) for r in rows('Upgrade')),
       sorted([('', version, '1', 'WIX_UPGRADE_DETECTED'), (version, '', '2', 'WIX_DOWNGRADE_DETECTED')]))
expect('shortcuts (folder, name, target)', [(r[1], r[2], r[4]) for r in rows('Shortcut')],
       [('ProgramMenuFolder', 'Quillet', '[#QuilletExe]')])
# Only the right-click verb of each type (offered for up to 100 recordings),
# never the type's own association.
verb_rows = []
for ext in ('dss', 'ds2'):
    verb = 'Software\\Classes\\SystemFileAssociations\\.%s\\shell\\Quillet.ConvertToWav' % ext
    verb_rows += [('2', verb, '', 'Convert to WAV with Quillet'),
                  ('2', verb, 'MultiSelectModel', 'Player'),
                  ('2', verb + '\\command', '', '"[INSTALLDIR]Quillet.exe" -convert "%1"')]
policy_row = ('2', 'Software\\Policies\\Brindlecroft\\Quillet', 'DisableVersionCheck', '#1')
expect('registry values of its own', sorted((r[1], r[2], r[3], r[4]) for r in rows('Registry')),
       sorted(verb_rows + [policy_row]))
policy_component = [r[5] for r in rows('Registry') if (r[1], r[2], r[3], r[4]) == policy_row]
expect('condition of the policy\'s component',
       [r[4] for r in rows('Component') if policy_component and r[0] == policy_component[0]],
       ['DISABLEVERSIONCHECK = 1 OR REMOVE ~= "ALL"'])
expect('DISABLEVERSIONCHECK passed to the elevated installation',
       'DISABLEVERSIONCHECK' in props.get('SecureCustomProperties', '').split(';'), True)
tables = open(os.path.join(work, 'tables')).read().split()
for table in ('SelfReg', 'Class', 'TypeLib', 'ProgId', 'AppId', 'Extension', 'Verb'):
    expect('table ' + table + ' present', table in tables, False)
extracted = []
for folder, _, names in os.walk(os.path.join(work, 'files')):
    extracted += [os.path.relpath(os.path.join(folder, n), os.path.join(work, 'files')) for n in names]
programs = {os.path.join('Program Files', 'Quillet', 'Quillet.exe'): exe,
            os.path.join('Program Files', 'Quillet', 'Quillet.com'): console}
template = [os.path.join('Program Files', 'Quillet', 'PolicyDefinitions', 'Quillet.admx'),
            os.path.join('Program Files', 'Quillet', 'PolicyDefinitions', 'en-US', 'Quillet.adml')]
expect('files extracted from the cabinet', sorted(extracted), sorted(list(programs) + template))
for program, built in sorted(programs.items()):
    if program in extracted:
        with open(os.path.join(work, 'files', program), 'rb') as packaged, open(built, 'rb') as shipped:
            expect('packaged %s is the shipped one, signed or not' % os.path.basename(program),
                   is_program_signed_or_not(packaged.read(), shipped.read()), True)
for packaged, source in zip(template, ('Quillet.admx', os.path.join('en-US', 'Quillet.adml'))):
    if packaged in extracted:
        expect('packaged %s is package/policy/%s' % (os.path.basename(packaged), source),
               open(os.path.join(work, 'files', packaged), 'rb').read() == open(os.path.join(policy_dir, source), 'rb').read(),
               True)
for failure in failures:
    print('FAIL: ' + failure)
print('%d passed, %d failed' % (checks - len(failures), len(failures)))
sys.exit(1 if failures else 0)
PY
