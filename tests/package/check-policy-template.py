#!/usr/bin/env python3
"""The administrative template against the program's policy reads.

package/policy/Quillet.admx and en-US/Quillet.adml must be well-formed XML in
the PolicyDefinitions format, every string and presentation the ADMX names
must be in the ADML, and every policy must have its key, value, type, the
Windows versions it applies to and an explanation. Then both ways: every
registry value the template names is one the program reads (a
MachinePolicyValue constant in the sources, under kPolicyKey), and every
value the program reads has a policy. Nothing in the sources reads the
policy key but the one reader in app/MachinePolicy.cpp, so a new policy
cannot be read without a constant that this test finds.

Then the same check on copies with one fault each, which it must report.
Usage: check-policy-template.py SOURCE_DIR
"""
import os
import re
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = '{http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions}'
# The folders of the shipped program's sources; the rest is tests, stand-ins,
# benchmarks, scripts and documents.
NOT_PROGRAM = {'tests', 'sdkstub', 'bench', 'docs', 'scripts', 'package', 'cmake', '.git', '.ci'}
READER = os.path.join('app', 'MachinePolicy.cpp')
DECLARATION = os.path.join('app', 'MachinePolicy.h')
POLICY_VALUE = re.compile(r'MachinePolicyValue\s+(k\w+)\s*\{\s*L"([^"]*)"\s*,\s*(REG_\w+)\s*\}')
# A value's type as the template writes it: enabledValue, disabledValue and
# the items of an enum hold <decimal> or <string>; elements are typed by
# their own name.
VALUE_TYPES = {'decimal': 'REG_DWORD', 'string': 'REG_SZ', 'longDecimal': 'REG_QWORD'}
ELEMENT_TYPES = {'decimal': 'REG_DWORD', 'boolean': 'REG_DWORD', 'text': 'REG_SZ', 'longDecimal': 'REG_QWORD',
                 'multiText': 'REG_MULTI_SZ'}


def program_sources(source_dir):
    for folder, dirs, names in os.walk(source_dir):
        if folder == source_dir:
            dirs[:] = [d for d in dirs if d not in NOT_PROGRAM and not d.startswith('build')]
        for name in names:
            if name.endswith(('.cpp', '.h', '.rc', '.idl', '.in')):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, source_dir), open(path, encoding='utf-8').read()


def program_reads(source_dir, failures):
    """The program's policy key and the (key, value name, type) it reads."""
    key, reads = None, set()
    for path, text in program_sources(source_dir):
        if path == DECLARATION:
            match = re.search(r'kPolicyKey\[\]\s*=\s*L"([^"]+)"', text)
            if match:
                key = match.group(1).replace('\\\\', '\\')
        elif 'kPolicyKey' in text and path != READER:
            failures.append('%s reads the policy key itself: only %s may, for a MachinePolicyValue' % (path, READER))
        if path != DECLARATION and re.search(r'Policies\\\\', text):
            failures.append('%s names a policy key of its own' % path)
        for constant, name, value_type in POLICY_VALUE.findall(text):
            reads.add((name, value_type))
    if key is None:
        failures.append('%s declares no kPolicyKey' % DECLARATION)
    if not reads:
        failures.append('no MachinePolicyValue constant in the sources: the program reads no policy?')
    return key, {(key, name, value_type) for name, value_type in reads}


def parse(path, root_name, failures):
    try:
        root = ET.parse(path).getroot()
    except (ET.ParseError, OSError) as error:
        failures.append('%s is not well-formed XML: %s' % (path, error))
        return None
    if root.tag != NS + root_name:
        failures.append('%s: root element %s, expected %s in the PolicyDefinitions namespace' % (path, root.tag, root_name))
        return None
    for attribute in ('revision', 'schemaVersion'):
        if not root.get(attribute):
            failures.append('%s: %s has no %s' % (path, root_name, attribute))
    return root


def reference(text, kind):
    """The id in $(kind.id), or None."""
    match = re.fullmatch(r'\$\(%s\.([A-Za-z0-9_]+)\)' % kind, text or '')
    return match.group(1) if match else None


def template_values(admx_path, adml_path, failures):
    """Checks the template's form; returns the (key, value name, type) it names."""
    admx = parse(admx_path, 'policyDefinitions', failures)
    adml = parse(adml_path, 'policyDefinitionResources', failures)
    if admx is None or adml is None:
        return set()
    strings = {s.get('id'): (s.text or '') for s in adml.iter(NS + 'string')}
    presentations = {p.get('id') for p in adml.iter(NS + 'presentation')}
    used_strings = set()

    def string_ref(element, attribute, required=True):
        value = element.get(attribute)
        if value is None:
            if required:
                failures.append('%s %s has no %s' % (element.tag.replace(NS, ''), element.get('name'), attribute))
            return ''
        sid = reference(value, 'string')
        if sid is None:
            failures.append('%s %s: %s="%s" is not a $(string.id)' % (element.tag.replace(NS, ''), element.get('name'),
                                                                      attribute, value))
        elif sid not in strings:
            failures.append('%s %s: string %s is not in %s' % (element.tag.replace(NS, ''), element.get('name'), sid,
                                                               os.path.basename(adml_path)))
        else:
            used_strings.add(sid)
            return strings[sid]
        return ''

    target = admx.find(NS + 'policyNamespaces/' + NS + 'target')
    if target is None or not target.get('prefix') or not target.get('namespace'):
        failures.append('the ADMX names no target namespace and prefix')
    if admx.find(NS + 'resources') is None:
        failures.append('the ADMX has no resources element (minRequiredRevision)')
    support = set()
    for definition in admx.iter(NS + 'definition'):
        support.add(definition.get('name'))
        string_ref(definition, 'displayName')
    categories = set()
    for category in admx.iter(NS + 'category'):
        categories.add(category.get('name'))
        string_ref(category, 'displayName')
    for category in admx.iter(NS + 'category'):
        parent = category.find(NS + 'parentCategory')
        if parent is not None and parent.get('ref') not in categories:
            failures.append('category %s: parent %s is not defined' % (category.get('name'), parent.get('ref')))

    values = set()
    policies = list(admx.iter(NS + 'policy'))
    if not policies:
        failures.append('the ADMX has no policy')
    for policy in policies:
        name = policy.get('name')
        if policy.get('class') != 'Machine':
            failures.append('policy %s: class %s; Quillet reads machine policies only' % (name, policy.get('class')))
        string_ref(policy, 'displayName')
        if not string_ref(policy, 'explainText').strip():
            failures.append('policy %s explains nothing' % name)
        if policy.get('presentation') is not None:
            pid = reference(policy.get('presentation'), 'presentation')
            if pid not in presentations:
                failures.append('policy %s: presentation %s is not in %s' % (name, policy.get('presentation'),
                                                                             os.path.basename(adml_path)))
        parent = policy.find(NS + 'parentCategory')
        if parent is None or parent.get('ref') not in categories:
            failures.append('policy %s is in no category of the template' % name)
        supported = policy.find(NS + 'supportedOn')
        if supported is None or supported.get('ref') not in support:
            failures.append('policy %s names no Windows versions it applies to (supportedOn)' % name)
        key = policy.get('key')
        if not key:
            failures.append('policy %s has no registry key' % name)
        if policy.get('valueName'):
            types = set()
            for holder in ('enabledValue', 'disabledValue'):
                for child in policy.findall(NS + holder + '/*'):
                    types.add(VALUE_TYPES.get(child.tag.replace(NS, ''), 'unknown ' + child.tag.replace(NS, '')))
            if not types:
                failures.append('policy %s: value %s has no enabledValue or disabledValue, so no type' %
                                (name, policy.get('valueName')))
            for value_type in types:
                values.add((key, policy.get('valueName'), value_type))
        elements = policy.find(NS + 'elements')
        for element in (elements if elements is not None else []):
            kind = element.tag.replace(NS, '')
            values.add((element.get('key') or key, element.get('valueName'),
                        ELEMENT_TYPES.get(kind, 'unknown ' + kind)))
        if not policy.get('valueName') and elements is None:
            failures.append('policy %s names no registry value' % name)
    for sid in strings:
        if sid not in used_strings:
            failures.append('string %s of the ADML is used by nothing in the ADMX' % sid)
    return values


def check(source_dir):
    failures = []
    policy_dir = os.path.join(source_dir, 'package', 'policy')
    key, reads = program_reads(source_dir, failures)
    named = template_values(os.path.join(policy_dir, 'Quillet.admx'),
                            os.path.join(policy_dir, 'en-US', 'Quillet.adml'), failures)
    for value in sorted(named - reads, key=str):
        failures.append('the template names %s\\%s (%s), which the program does not read' % value)
    for value in sorted(reads - named, key=str):
        failures.append('the program reads %s\\%s (%s), which the template does not describe' % value)
    return failures, reads


def copy_tree(source_dir, into):
    """The program's sources and the template, as the check reads them."""
    for folder, dirs, names in os.walk(source_dir):
        relative = os.path.relpath(folder, source_dir)
        top = relative.split(os.sep)[0]
        if top in NOT_PROGRAM - {'package'} or top.startswith('build'):
            dirs[:] = []
            continue
        if top == 'package' and relative not in ('package', os.path.join('package', 'policy'),
                                                 os.path.join('package', 'policy', 'en-US')):
            continue
        os.makedirs(os.path.join(into, relative), exist_ok=True)
        for name in names:
            shutil.copy(os.path.join(folder, name), os.path.join(into, relative, name))


def edit(root, path, old, new):
    full = os.path.join(root, path)
    text = open(full, encoding='utf-8').read()
    if old not in text:
        raise SystemExit('mutation broken: "%s" is not in %s' % (old, path))
    with open(full, 'w', encoding='utf-8') as f:
        f.write(text.replace(old, new, 1))


def add_file(root, path, text):
    with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
        f.write(text)


ADMX = os.path.join('package', 'policy', 'Quillet.admx')
ADML = os.path.join('package', 'policy', 'en-US', 'Quillet.adml')
# Faults the check must find: what is wrong, how to make it, what it says.
FAULTS = [
    ('a policy the program reads, without a template entry',
     lambda r: add_file(r, os.path.join('convert', 'ExportLimit.h'),
                        '#include "app/MachinePolicy.h"\ninline constexpr MachinePolicyValue kExportLimitPolicy{'
                        'L"ExportLimitMinutes", REG_DWORD};\n'),
     'the program reads Software\\Policies\\Brindlecroft\\Quillet\\ExportLimitMinutes (REG_DWORD), which the '
     'template does not describe'),
    ('a template entry the program does not read',
     lambda r: edit(r, os.path.join('update', 'VersionCheck.h'), 'L"DisableVersionCheck"', 'L"DisableUpdateCheck"'),
     'the template names Software\\Policies\\Brindlecroft\\Quillet\\DisableVersionCheck (REG_DWORD), which the '
     'program does not read'),
    ('the value under another key',
     lambda r: edit(r, ADMX, 'key="Software\\Policies\\Brindlecroft\\Quillet"', 'key="Software\\Brindlecroft\\Quillet"'),
     'the template names Software\\Brindlecroft\\Quillet\\DisableVersionCheck (REG_DWORD)'),
    ('the value as text',
     lambda r: edit(r, ADMX, '<decimal value="1"/>', '<string>1</string>'),
     'DisableVersionCheck (REG_SZ), which the program does not read'),
    ('a policy of each user',
     lambda r: edit(r, ADMX, 'class="Machine"', 'class="User"'),
     'policy DisableVersionCheck: class User; Quillet reads machine policies only'),
    ('the key read outside the reader',
     lambda r: add_file(r, os.path.join('convert', 'OwnRead.cpp'),
                        '#include "app/MachinePolicy.h"\nvoid Read() { RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, '
                        '0, KEY_READ, nullptr); }\n'),
     'OwnRead.cpp reads the policy key itself'),
    ('a policy key written out elsewhere',
     lambda r: add_file(r, os.path.join('convert', 'OwnKey.cpp'),
                        'const wchar_t* k = L"Software\\\\Policies\\\\Brindlecroft\\\\Quillet";\n'),
     'OwnKey.cpp names a policy key of its own'),
    ('an explanation missing from the ADML',
     lambda r: edit(r, ADML, 'id="DisableVersionCheck_Explain"', 'id="DisableVersionCheck_Help"'),
     'string DisableVersionCheck_Explain is not in Quillet.adml'),
    ('a presentation missing from the ADML',
     lambda r: edit(r, ADMX, 'valueName="DisableVersionCheck">',
                    'valueName="DisableVersionCheck" presentation="$(presentation.DisableVersionCheck)">'),
     'presentation $(presentation.DisableVersionCheck) is not in Quillet.adml'),
    ('no Windows versions',
     lambda r: edit(r, ADMX, '<supportedOn ref="SUPPORTED_Quillet_Windows7"/>', ''),
     'policy DisableVersionCheck names no Windows versions it applies to'),
    ('an ADMX that is not well-formed',
     lambda r: edit(r, ADMX, '</policies>', '</policy>'),
     'Quillet.admx is not well-formed XML'),
    ('an ADML outside the PolicyDefinitions namespace',
     lambda r: edit(r, ADML, 'xmlns="http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"', ''),
     'root element policyDefinitionResources, expected policyDefinitionResources in the PolicyDefinitions namespace'),
]


def main():
    source_dir = os.path.realpath(sys.argv[1])
    failures, reads = check(source_dir)
    checks = 1
    for value in sorted(reads, key=str):
        print('the program reads %s\\%s (%s); the template describes it' % value)
    for what, make, wanted in FAULTS:
        checks += 1
        with tempfile.TemporaryDirectory() as work:
            copy_tree(source_dir, work)
            if check(work)[0]:
                failures.append('the copy made for "%s" fails before its fault: %s' % (what, check(work)[0]))
                continue
            make(work)
            found = check(work)[0]
            if not any(wanted in failure for failure in found):
                failures.append('%s: not reported as "%s"; the check said: %s' % (what, wanted, found or 'nothing'))
    for failure in failures:
        print('FAIL: ' + failure)
    print('%d passed, %d failed' % (checks - min(len(failures), checks), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
