// The mail services the interface knows by name: how each is reached and signed in to, the
// domains that give it away while the address is typed, and its guide. The hosts are those the
// back end's server discovery answers for the same service ids.

export interface StepLink {
  label: string;
  url: string;
}
export interface Step {
  text: string;
  link?: StepLink;
}
export interface Provider {
  id: string;
  name: string;
  short: string;
  host: string;
  port: number;
  auth: 'password' | 'microsoft';
  domains: string[];
  passwordLabel: string;
  summary: string;
  steps: Step[];
  notes?: string[];
}

// Example values shown in texts and placeholders.
export const EXAMPLE_SERVER = 'mail.seudominio.com.br';
export const EXAMPLE_ICLOUD = 'maria@icloud.com';
export const EXAMPLE_ADDRESS = 'nome@suaempresa.com.br';

const ZOHO_EU_HOST = 'imap.zoho.eu';
const ZOHO_PRO_EU_HOST = 'imappro.zoho.eu';
const ZOHO_PASSWORD = 'Senha de aplicação do Zoho';
const MAILBOX_PASSWORD = 'Senha do e-mail';
const MS_BRAND = 'Outlook.com';

const simple = (id: string, name: string, short: string, host: string, domains: string[], summary: string): Provider => ({
  id,
  name,
  short,
  host,
  port: 993,
  auth: 'password',
  domains,
  passwordLabel: MAILBOX_PASSWORD,
  summary,
  steps: [],
});

export const PROVIDERS: readonly Provider[] = [
  {
    id: 'zoho-eu',
    name: 'Zoho Mail (Europa)',
    short: 'Zoho',
    host: ZOHO_EU_HOST,
    port: 993,
    auth: 'password',
    domains: [],
    passwordLabel: ZOHO_PASSWORD,
    summary: 'Contas que entram em mail.zoho.eu. Precisa de IMAP ativo e de uma senha de aplicação.',
    steps: [
      {
        text: 'Entre no Zoho Mail. Clique na engrenagem (Definições) → Contas de correio → escolha o seu e-mail → secção IMAP → ligue "Acesso IMAP".',
        link: { label: 'Abrir Zoho Mail', url: 'https://mail.zoho.eu' },
      },
      {
        text: 'Abra a sua conta Zoho → Segurança → Senhas específicas de aplicação → Gerar nova senha. Dê o nome "Molvara" e copie a senha (só aparece uma vez).',
        link: { label: 'Abrir conta Zoho', url: 'https://accounts.zoho.eu/home#security/app_password' },
      },
      { text: 'No Molvara: Contas → Zoho → escreva o e-mail e cole a senha gerada → Testar e cadastrar.' },
    ],
    notes: [
      `Contas de empresa (domínio próprio) podem usar o servidor ${ZOHO_PRO_EU_HOST}: se o login falhar com ${ZOHO_EU_HOST}, escolha "Zoho (domínio próprio)".`,
      'Se a verificação em 2 passos não estiver ligada, a senha normal também pode funcionar; a senha de aplicação é mais segura e pode ser revogada a qualquer momento.',
    ],
  },
  {
    id: 'zoho-pro-eu',
    name: 'Zoho Mail (domínio próprio, Europa)',
    short: 'Zoho empresa',
    host: ZOHO_PRO_EU_HOST,
    port: 993,
    auth: 'password',
    domains: [],
    passwordLabel: ZOHO_PASSWORD,
    summary: 'Igual ao Zoho Europa, com o servidor de organizações.',
    steps: [],
  },
  {
    id: 'zoho',
    name: 'Zoho Mail (global)',
    short: 'Zoho .com',
    host: 'imap.zoho.com',
    port: 993,
    auth: 'password',
    domains: ['zohomail.com', 'zoho.com'],
    passwordLabel: ZOHO_PASSWORD,
    summary: 'Contas que entram em mail.zoho.com.',
    steps: [],
  },
  {
    id: 'gmail',
    name: 'Gmail / Google Workspace',
    short: 'Gmail',
    host: 'imap.gmail.com',
    port: 993,
    auth: 'password',
    domains: ['gmail.com', 'googlemail.com'],
    passwordLabel: 'Senha de app do Google (16 letras)',
    summary:
      'Precisa da verificação em 2 passos e de uma senha de app. O Molvara lê "Todo o correio" para não contar o mesmo e-mail duas vezes.',
    steps: [
      {
        text: 'Ligue a Verificação em 2 passos na sua Conta Google (Segurança → Como inicia sessão na Google).',
        link: { label: 'Abrir Segurança da Google', url: 'https://myaccount.google.com/security' },
      },
      {
        text: 'Abra "Senhas de app", escreva o nome "Molvara" e clique em Criar. Copie a senha de 16 letras.',
        link: { label: 'Abrir Senhas de app', url: 'https://myaccount.google.com/apppasswords' },
      },
      {
        text: 'No Gmail, confirme o IMAP em Definições → Ver todas as definições → Encaminhamento e POP/IMAP (nas contas recentes já vem ativo).',
        link: { label: 'Abrir definições do Gmail', url: 'https://mail.google.com/mail/u/0/#settings/fwdandpop' },
      },
      { text: 'No Molvara: Contas → Gmail → e-mail + a senha de app → Testar e cadastrar.' },
    ],
    notes: [
      'Google Workspace (empresa): se "Senhas de app" não aparecer, o administrador tem de permitir IMAP e senhas de app na consola de administração.',
      'No Gmail as pastas são etiquetas. O Molvara lê "Todo o correio", o Lixo e o Spam. Ao retirar anexos, a nova versão fica com as mesmas etiquetas e o original vai para o Lixo (use "Libertar agora" para o apagar de vez).',
    ],
  },
  {
    id: 'microsoft',
    name: `${MS_BRAND} / Hotmail / Microsoft 365`,
    short: 'Outlook / 365',
    host: 'outlook.office365.com',
    port: 993,
    auth: 'microsoft',
    domains: ['outlook.com', 'hotmail.com', 'live.com', 'msn.com', 'outlook.pt', 'hotmail.com.br', 'outlook.com.br'],
    passwordLabel: '',
    summary: 'Entra com a conta Microsoft no navegador. Não é preciso senha de app e o Molvara nunca vê a sua senha.',
    steps: [
      { text: 'No Molvara: Contas → Outlook / Microsoft 365 → escreva o e-mail → Entrar com a Microsoft.' },
      {
        text: 'Abre-se o navegador. Entre com a conta e aceite a permissão "Ler e gerir o seu e-mail" (acesso IMAP).',
      },
      {
        text: 'Volte ao Molvara: a conta aparece cadastrada e a leitura começa. Não fica nenhuma senha guardada, só uma autorização que pode revogar em account.microsoft.com.',
        link: { label: 'Gerir autorizações Microsoft', url: 'https://account.live.com/consent/Manage' },
      },
    ],
    notes: [
      'Microsoft 365 (empresa): na primeira vez, o administrador pode ter de aprovar a aplicação. O IMAP tem de estar ativo na caixa: Centro de administração do Exchange → Destinatários → Caixas de correio → a caixa → Gerir aplicações de e-mail → IMAP.',
      'Antes do primeiro uso, o TI tem de registar a aplicação uma vez (ver "Para o TI" abaixo).',
    ],
  },
  {
    id: 'icloud',
    name: 'iCloud Mail',
    short: 'iCloud',
    host: 'imap.mail.me.com',
    port: 993,
    auth: 'password',
    domains: ['icloud.com', 'me.com', 'mac.com'],
    passwordLabel: 'Senha específica de app da Apple',
    summary: 'Precisa de uma senha específica de app (a conta Apple tem de ter autenticação de dois fatores).',
    steps: [
      {
        text: 'Abra a sua Conta Apple → Iniciar sessão e segurança → Senhas específicas de apps → Gerar. Nome: "Molvara". Copie a senha.',
        link: { label: 'Abrir Conta Apple', url: 'https://account.apple.com/account/manage' },
      },
      { text: `No Molvara: Contas → iCloud → o e-mail iCloud completo (ex.: ${EXAMPLE_ICLOUD}) + a senha gerada.` },
    ],
  },
  {
    id: 'yahoo',
    name: 'Yahoo Mail',
    short: 'Yahoo',
    host: 'imap.mail.yahoo.com',
    port: 993,
    auth: 'password',
    domains: ['yahoo.com', 'yahoo.com.br', 'ymail.com'],
    passwordLabel: 'Senha de app do Yahoo',
    summary: 'Precisa de uma senha de app.',
    steps: [
      {
        text: 'Abra Segurança da conta do Yahoo → Gerar senha de app → nome "Molvara" → copie a senha.',
        link: { label: 'Abrir segurança do Yahoo', url: 'https://login.yahoo.com/account/security' },
      },
      { text: 'No Molvara: Contas → Yahoo → e-mail + a senha de app.' },
    ],
  },
  simple('locaweb', 'Locaweb', 'Locaweb', 'email-ssl.com.br', [], 'Use a senha normal da caixa.'),
  simple(
    'uol',
    'UOL / BOL',
    'UOL',
    'imap.uol.com.br',
    ['uol.com.br'],
    'Use a senha normal da caixa (ou a de app, se a verificação em 2 passos estiver ativa).',
  ),
  simple('terra', 'Terra', 'Terra', 'imap.terra.com.br', ['terra.com.br'], 'Use a senha normal da caixa.'),
  simple('titan', 'Titan (HostGator, Hostinger e outros)', 'Titan', 'imap.titan.email', [], 'E-mail profissional Titan.'),
  simple('hostinger', 'Hostinger', 'Hostinger', 'imap.hostinger.com', [], 'E-mail da Hostinger.'),
  simple('godaddy', 'GoDaddy (Workspace Email)', 'GoDaddy', 'imap.secureserver.net', [], 'E-mail da GoDaddy (não Microsoft 365).'),
  {
    ...simple('custom', 'Outro servidor (cPanel, KingHost, servidor próprio…)', 'Outro', '', [], 'Qualquer servidor com IMAP sobre SSL/TLS.'),
    steps: [
      {
        text: `No painel da hospedagem, procure "Configurar cliente de e-mail" ou "Configurações de IMAP". Anote o servidor de entrada IMAP (muitas vezes ${EXAMPLE_SERVER}) e a porta SSL (993).`,
      },
      { text: 'No Molvara: Contas → Outro servidor → servidor IMAP, porta 993, e-mail completo e a senha da caixa.' },
    ],
  },
];

export const PROVIDER_CHOICE_ORDER = [
  'zoho-eu',
  'gmail',
  'microsoft',
  'icloud',
  'yahoo',
  'zoho-pro-eu',
  'zoho',
  'locaweb',
  'uol',
  'terra',
  'titan',
  'hostinger',
  'godaddy',
  'custom',
] as const;

export const MICROSOFT_ADMIN_STEPS: readonly Step[] = [
  {
    text: 'Entre no Microsoft Entra com uma conta de administrador → Identidade → Aplicações → Registos de aplicações → Novo registo.',
    link: {
      label: 'Abrir Microsoft Entra',
      url: 'https://entra.microsoft.com/#view/Microsoft_AAD_RegisteredApps/ApplicationsListBlade',
    },
  },
  {
    text: `Nome: "Molvara Mail". Tipos de conta suportados: "Contas em qualquer diretório organizacional e contas Microsoft pessoais" (assim funciona para Microsoft 365 e ${MS_BRAND}).`,
  },
  {
    text: 'URI de redirecionamento: plataforma "Cliente público/nativo (móvel e ambiente de trabalho)" com o valor http://localhost → Registar.',
  },
  { text: 'Em Autenticação, ligue "Permitir fluxos de cliente público" → Guardar.' },
  {
    text: 'Em Permissões de API → Adicionar uma permissão → APIs que a minha organização utiliza → "Office 365 Exchange Online" → Permissões delegadas → IMAP.AccessAsUser.All. Para Microsoft 365, clique também em "Conceder consentimento de administrador".',
  },
  {
    text: 'Copie o "ID da aplicação (cliente)" da página Descrição geral e cole-o abaixo, em "ID da aplicação Microsoft". Não é preciso segredo de cliente.',
  },
];

export const MICROSOFT_BRAND = MS_BRAND;

export const providerById = (id: string): Provider | undefined => PROVIDERS.find((p) => p.id === id);

// The guess of a service from the domain being typed: only a whole listed domain counts.
export function providerForAddress(text: string): Provider | undefined {
  const pieces = text.split('@');
  if (pieces.length < 2) return undefined;
  const domain = pieces[1].toLowerCase().trim();
  if (!domain) return undefined;
  return PROVIDERS.find((p) => p.domains.includes(domain));
}
